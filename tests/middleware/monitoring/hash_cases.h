// The metadata equivalent to hash_types.idl, one metastring per topic type.
#pragma once

namespace hash_cases {

// Each HT_ macro holds the definition of one nested type: a line starting with "!" that gives its
// name and member count, then its members. The three constants put a topic type first and append
// the macros it needs, joined as adjacent string literals at compile time. A reference is by name
// only, so a constant has to append the definition of every type it reaches, directly or through
// another type, and append it just once.
#define HT_COLOR "!ae(type=HashTest::Color,member=3,bit_bound=0)\nz(name=RED,value=0)\nz(name=GREEN,value=1)\nz(name=BLUE,value=2)\n"
#define HT_LEVEL "!ae(type=HashTest::Level,member=2,bit_bound=0)\nz(name=LOW,value=1)\nz(name=HIGH,value=5)\n"
#define HT_SMALL "!ae(type=HashTest::Small,member=2,bit_bound=16)\nz(name=SA,value=0)\nz(name=SB,value=1)\n"
#define HT_GROWN "!ae(type=HashTest::Grown,member=2,bit_bound=0,extensibility=appendable)\nz(name=GA,value=0)\nz(name=GB,value=1)\n"
#define HT_COUNT "!aa(type=HashTest::Count,member=1)\ni()\n"
#define HT_REP "!aa(type=HashTest::Rep,member=1)\ns()\n"
#define HT_COUNT_AGAIN "!aa(type=HashTest::CountAgain,member=1)\na(type=HashTest::Count)\n"
// The array line is followed by a line for its element type, so member=1 holds although two lines
// come after the header.
#define HT_TRIPLE "!aa(type=HashTest::Triple,member=1)\n[(dimension=3)\ni()\n"
#define HT_POINT "!a{(type=HashTest::Point,member=2)\ni(name=x)\ni(name=y)\n"
#define HT_LINE "!a{(type=HashTest::Line,member=2)\n{(type=HashTest::Point,name=from)\n{(type=HashTest::Point,name=to)\n"

// member=39 counts members, not lines: matrix takes three lines but counts once. The bounds 255
// and 300 lie on both sides of the largest value one byte holds, where XTypes changes from its
// small to its large form.
constexpr const char* kEverything =
    "!a{(type=HashTest::Everything,member=39)\n"
    "i(key,name=id)\n"
    "z(name=flag)\n"
    "B(name=o)\n"
    "b(name=i8)\n"
    "s(name=s)\n"
    "S(name=us)\n"
    "i(name=l)\n"
    "I(name=ul)\n"
    "l(name=ll)\n"
    "L(name=ull)\n"
    "f(name=f)\n"
    "d(name=d)\n"
    "c(name=c)\n"
    "'(maximum=20,name=bounded)\n"
    "'(maximum=255,name=bounded255)\n"
    "'(maximum=300,name=large_bounded)\n"
    "'(name=unbounded)\n"
    "e(type=HashTest::Color,name=color)\n"
    "e(type=HashTest::Level,name=level)\n"
    "e(type=HashTest::Small,name=small)\n"
    "e(type=HashTest::Grown,name=grown)\n"
    "a(type=HashTest::Count,name=count)\n"
    "a(type=HashTest::CountAgain,name=count_again)\n"
    "a(type=HashTest::Triple,name=triple)\n"
    "{(type=HashTest::Point,key,name=p)\n"
    "{(type=HashTest::Line,name=line)\n"
    "[(dimension=16,name=key16)\nB()\n"
    "[(dimension=3,name=matrix)\n[(dimension=4)\ni()\n"
    "[(dimension=20,name=wide)\n[(dimension=20)\ni()\n"
    "[(dimension=300,name=big)\ni()\n"
    "[(dimension=2,name=points)\n{(type=HashTest::Point)\n"
    "<(maximum=16,name=small_seq)\nB()\n"
    "<(maximum=255,name=seq255)\ni()\n"
    "<(maximum=300,name=large_seq)\ni()\n"
    "<(maximum=64,name=names)\n'(maximum=255)\n"
    "<(maximum=4,name=reps)\na(type=HashTest::Rep)\n"
    "<(name=unbounded_points)\n{(type=HashTest::Point)\n"
    "<(name=nested)\n<()\ni()\n"
    "<(name=strings)\n'()\n"
    HT_COLOR HT_LEVEL HT_SMALL HT_GROWN HT_COUNT HT_COUNT_AGAIN HT_TRIPLE HT_POINT HT_LINE HT_REP;

constexpr const char* kAppendable =
    "!a{(type=HashTest::Appendable,member=3,extensibility=appendable)\n"
    "i(name=a)\n"
    "'(name=b)\n"
    "{(type=HashTest::Point,name=p)\n" HT_POINT;

// HT_COLOR is needed although no member has that type directly: it is the element type of the
// sequence colors.
constexpr const char* kMutable =
    "!a{(type=HashTest::Mutable,member=3,extensibility=mutable)\n"
    "i(key,name=a)\n"
    "{(type=HashTest::Point,name=p)\n"
    "<(name=colors)\ne(type=HashTest::Color)\n" HT_POINT HT_COLOR;

}  // namespace hash_cases
