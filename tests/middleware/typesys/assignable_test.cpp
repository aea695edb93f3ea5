// Assignability of a writer's type to a reader's: which differences the
// default type consistency tolerates, and the one-line reason when not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "middleware/type_support.h"
#include "tests/middleware/typesys/typesys_test_util.h"

namespace {

using typesys_test::join;

// Owns one parsed type for the length of a test. A text that does not parse is recorded as a
// failure in the constructor, but an EXPECT does not leave it, so meta can be null afterwards and
// a user has to check it before relying on it.
struct Meta {
  DDS::TypeMeta* meta = nullptr;
  explicit Meta(const std::string& text) {
    std::string error;
    meta = DDS::TypeMeta::parse(text.c_str(), &error);
    EXPECT_NE(meta, nullptr) << error << "\n" << text;
  }
  ~Meta() { DDS::TypeMeta::free(meta); }
  // A copy would hold the same pointer, and the second destructor would free the type again.
  Meta(const Meta&) = delete;
  Meta& operator=(const Meta&) = delete;
};

// A record header line; ext "" is final.
std::string record(const std::string& name, int members, const std::string& ext = "") {
  // The count is written as given and not derived from the lines that follow, so a caller that
  // adds a member line must raise it too. record("Ev", 2, "appendable") gives
  // "!a{(type=Ev,member=2,extensibility=appendable)", which then needs two member lines.
  return "!a{(type=" + name + ",member=" + std::to_string(members) + (ext.empty() ? "" : ",extensibility=" + ext) + ")";
}

// Unlike record(), this returns the complete definition, header and enumerators, and takes the
// count from the vector, so the two cannot disagree. The header text comes first and join() puts
// the lines together.
std::string enumeration(const std::string& name, const std::vector<std::string>& enumerators,
                        const std::string& ext = "") {
  std::vector<std::string> lines{"!ae(type=" + name + ",member=" + std::to_string(enumerators.size()) +
                                 ",bit_bound=0" + (ext.empty() ? "" : ",extensibility=" + ext) + ")"};
  // Each enumerator is passed as its ready attribute text, such as "name=RED,value=0", and becomes
  // the line "z(name=RED,value=0)".
  for (const std::string& e : enumerators) lines.push_back("z(" + e + ")");
  return join(lines);
}

// One writer and reader pair with the expected verdict. The order of the two matters: swapping the
// sides can change the wording of the reason, as the two "final: a member more" rows show.
struct Case {
  const char* why;
  std::string writer;
  std::string reader;
  const char* reason;  // null: assignable
};

// Builds the table afresh on each call. The shared texts ev1, ev2, color and uses_color keep a row
// down to what differs between its two sides; a change to one of them changes the meaning of each
// row that names it.
std::vector<Case> cases() {
  const std::string ev1 = join({record("Ev", 1, "appendable"), "i(name=id)"});
  const std::string ev2 = join({record("Ev", 2, "appendable"), "i(name=id)", "i(name=extra)"});
  // No extensibility is passed, so this enumeration is final. The rows for appendable enumerations
  // therefore spell out both sides instead of using it.
  const std::string color = enumeration("K::Color", {"name=RED,value=0", "name=GREEN,value=1"});
  // Refers to K::Color by name without defining it, so a row has to join it with an enumeration of
  // that name. The record stands first because it is the type being compared; the definition after
  // it only resolves the reference.
  const std::string uses_color = join({record("S", 1), "e(type=K::Color,name=c)"});
  // In the reasons a path leads to the point of difference: "inner.x" is member x inside member
  // inner, and "xs[]" is the element type of the sequence xs. Positions in messages count from 1,
  // so "member 2" is the second line below the record header.
  return {
      {"appendable: the reader has a member more at the end", ev1, ev2, nullptr},
      {"appendable: the writer has a member more at the end", ev2, ev1, nullptr},
      {"type names need not be equal", join({record("Other", 1, "appendable"), "i(name=id)"}), ev1, nullptr},
      {"final: a member more in the writer", join({record("Ev", 2), "i(name=id)", "i(name=extra)"}),
       join({record("Ev", 1), "i(name=id)"}), "member 'extra' only in the writer's @final type"},
      {"final: a member more in the reader", join({record("Ev", 1), "i(name=id)"}),
       join({record("Ev", 2), "i(name=id)", "i(name=extra)"}), "member 'extra' only in the reader's @final type"},
      {"appendable: a key member more in the writer",
       join({record("Ev", 2, "appendable"), "i(name=id)", "i(key,name=k)"}), ev1,
       "key member 'k' only in the writer's @appendable type"},
      {"appendable: members at one position with other names", ev2,
       join({record("Ev", 2, "appendable"), "i(name=id)", "i(name=other)"}),
       "member 2 is 'extra' in the writer and 'other' in the reader"},
      {"mutable: members in another order and one more",
       join({record("M", 3, "mutable"), "i(key,name=k)", "'(name=text)", "d(name=x)"}),
       join({record("M", 2, "mutable"), "d(name=x)", "i(key,name=k)"}), nullptr},
      {"mutable: a key member only in the writer",
       join({record("M", 2, "mutable"), "i(key,name=k)", "d(name=x)"}), join({record("M", 1, "mutable"), "d(name=x)"}),
       "key member 'k' only in the writer's @mutable type"},
      {"mutable: a key member only in the reader", join({record("M", 1, "mutable"), "d(name=x)"}),
       join({record("M", 2, "mutable"), "d(name=x)", "i(key,name=k)"}),
       "key member 'k' only in the reader's @mutable type"},
      {"mutable: no member name in common", join({record("M", 1, "mutable"), "d(name=x)"}),
       join({record("M", 1, "mutable"), "d(name=y)"}), "no member name in common"},
      {"mutable: a common member of another type", join({record("M", 2, "mutable"), "d(name=x)", "i(name=y)"}),
       join({record("M", 1, "mutable"), "f(name=x)"}), "member 'x': float64 and float32"},
      {"int32 and int64", join({record("Ev", 1), "i(name=id)"}), join({record("Ev", 1), "l(name=id)"}),
       "member 'id': int32 and int64"},
      {"signedness counts", join({record("Ev", 1), "i(name=id)"}), join({record("Ev", 1), "I(name=id)"}),
       "member 'id': int32 and uint32"},
      {"string bounds are ignored", join({record("S", 1), "'(maximum=10,name=s)"}), join({record("S", 1), "'(name=s)"}),
       nullptr},
      {"sequence bounds are ignored", join({record("S", 1), "<(maximum=3,name=xs)", "i()"}),
       join({record("S", 1), "<(maximum=9,name=xs)", "i()"}), nullptr},
      {"sequence elements must be assignable", join({record("S", 1), "<(name=xs)", "i()"}),
       join({record("S", 1), "<(name=xs)", "s()"}), "member 'xs[]': int32 and int16"},
      {"array dimensions must be equal", join({record("S", 1), "[(dimension=3,name=a)", "i()"}),
       join({record("S", 1), "[(dimension=4,name=a)", "i()"}), "member 'a': int32[3] and int32[4]"},
      {"a key string the reader cannot hold", join({record("S", 1), "'(maximum=20,key,name=k)"}),
       join({record("S", 1), "'(maximum=10,key,name=k)"}),
       "key member 'k': string<20> in the writer, string<10> in the reader"},
      {"a key string the reader can hold", join({record("S", 1), "'(maximum=10,key,name=k)"}),
       join({record("S", 1), "'(key,name=k)"}), nullptr},
      {"a nested appendable record whose member differs",
       join({record("Outer", 2, "appendable"), "i(name=id)", "{(type=Inner,name=inner)",
             record("Inner", 1, "appendable"), "i(name=x)"}),
       join({record("Outer", 2, "appendable"), "i(name=id)", "{(type=Inner,name=inner)",
             record("Inner", 1, "appendable"), "l(name=x)"}),
       "member 'inner.x': int32 and int64"},
      {"a nested final record must be identical, bounds included",
       join({record("Outer", 1), "{(type=Inner,name=inner)", record("Inner", 1), "'(maximum=5,name=s)"}),
       join({record("Outer", 1), "{(type=Inner,name=inner)", record("Inner", 1), "'(name=s)"}),
       "member 'inner': @final struct Inner is not identical on both sides"},
      {"a nested appendable record may differ in bounds",
       join({record("Outer", 1), "{(type=Inner,name=inner)", record("Inner", 1, "appendable"), "'(maximum=5,name=s)"}),
       join({record("Outer", 1), "{(type=Inner,name=inner)", record("Inner", 1, "appendable"), "'(name=s)"}), nullptr},
      {"final enumeration with another value",
       join({uses_color, enumeration("K::Color", {"name=RED,value=0", "name=GREEN,value=2"})}),
       join({uses_color, color}),
       "member 'c': enumerator GREEN=1 only in the reader's @final enum"},
      {"final enumeration with one more value",
       join({uses_color, enumeration("K::Color", {"name=RED,value=0", "name=GREEN,value=1", "name=BLUE,value=2"})}),
       join({uses_color, color}), "member 'c': enumerator BLUE=2 only in the writer's @final enum"},
      {"appendable enumeration with one more value",
       join({uses_color, enumeration("K::Color", {"name=RED,value=0", "name=GREEN,value=1", "name=BLUE,value=2"},
                                     "appendable")}),
       join({uses_color, enumeration("K::Color", {"name=RED,value=0", "name=GREEN,value=1"}, "appendable")}), nullptr},
      {"enumerator with another name",
       join({uses_color, enumeration("K::Color", {"name=RED,value=0", "name=VERDE,value=1"})}),
       join({uses_color, color}), "member 'c': enumerator value 1 is VERDE in the writer and GREEN in the reader"},
      {"enumeration and its 32-bit kind", join({uses_color, color}), join({record("S", 1), "i(name=c)"}),
       "member 'c': enum K::Color and int32"},
      {"alias of the type the other side names directly",
       join({record("S", 1), "a(type=K::Id,name=id)", "!aa(type=K::Id,member=1)", "i()"}),
       join({record("S", 1), "i(name=id)"}), nullptr},
      {"alias of another type", join({record("S", 1), "a(type=K::Id,name=id)", "!aa(type=K::Id,member=1)", "l()"}),
       join({record("S", 1), "i(name=id)"}), "member 'id': int64 and int32"},
      {"different extensibility", join({record("Ev", 1), "i(name=id)"}), ev1, "extensibility @final and @appendable"},
  };
}

TEST(Assignable, TableOfTypePairs) {
  // The rows share one test, so EXPECT is used throughout and each message carries c.why; one
  // failing row does not hide those after it.
  for (const Case& c : cases()) {
    Meta writer(c.writer);
    Meta reader(c.reader);
    // The constructor of Meta has already reported the parse failure. Going on would compare a
    // null type, which is not assignable to anything, and add a second, misleading failure.
    if (!writer.meta || !reader.meta) continue;
    // The filler text shows whether a refusal really wrote its reason: had is_assignable left the
    // string alone, the comparison below would fail with "untouched".
    std::string reason = "untouched";
    const bool ok = DDS::TypeMeta::is_assignable(writer.meta, reader.meta, &reason);
    if (c.reason == nullptr) {
      EXPECT_TRUE(ok) << c.why << ": " << reason;
    } else {
      EXPECT_FALSE(ok) << c.why;
      // The whole text is compared, so a change in the wording of a reason in the library must be
      // made in the table as well.
      EXPECT_EQ(reason, c.reason) << c.why;
    }
  }
}

// A null on either side gives an ordinary refusal with a reason, not a crash. The calls without a
// third argument also show that the reason is optional, and the last one that a type is assignable
// to itself, even as the same object.
TEST(Assignable, NullTypesAreNotAssignable) {
  Meta ev(join({record("Ev", 1), "i(name=id)"}));
  std::string reason;
  EXPECT_FALSE(DDS::TypeMeta::is_assignable(nullptr, ev.meta, &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(DDS::TypeMeta::is_assignable(ev.meta, nullptr));
  EXPECT_TRUE(DDS::TypeMeta::is_assignable(ev.meta, ev.meta));
}

// Each level has 64 members, sequences of the next level's record: the paths
// from the root number 64^14, so only remembering compared pairs makes this
// finish.
TEST(Assignable, RecordsSharedAcrossManyMembersAreComparedOnce) {
  // Writes one text with the records L0 to L13 and the closing L14. Each of the 14 levels takes 1
  // header line and 64 times 2 member lines, so the text has only 14 * 129 + 2 = 1808 lines
  // although the paths through it are beyond counting.
  auto levels = [](const std::string& leaf) {
    std::vector<std::string> lines;
    for (int level = 0; level < 14; ++level) {
      lines.push_back(record("L" + std::to_string(level), 64, "appendable"));
      for (int m = 0; m < 64; ++m) {
        // A member takes two lines: the named sequence, then its element type without a name. That
        // is why a path shows the element as "m0[]".
        lines.push_back("<(name=m" + std::to_string(m) + ")");
        // This names a record that is defined further down: level 0 refers to L1, which the next
        // round writes, and level 13 refers to L14, written after the loop. Changing the loop
        // limit alone would leave the last reference without its definition.
        lines.push_back("{(type=L" + std::to_string(level + 1) + ")");
      }
    }
    // The leaf is the single member of the last record and the one place where the three types
    // built below differ.
    lines.push_back(record("L14", 1, "appendable"));
    lines.push_back(leaf);
    return join(lines);
  };
  Meta bounded(levels("'(maximum=5,name=s)"));
  Meta unbounded(levels("'(name=s)"));
  Meta wider(levels("l(name=s)"));
  // The accepting case has to look at every distinct pair, because no difference ends the search
  // early. It holds since the bound of a string that is not a key is ignored.
  EXPECT_TRUE(DDS::TypeMeta::is_assignable(bounded.meta, unbounded.meta));
  std::string reason;
  // Here the difference lies at the very bottom, so the refusal has to travel up through all 14
  // levels and collect its path on the way.
  EXPECT_FALSE(DDS::TypeMeta::is_assignable(bounded.meta, wider.meta, &reason));
  // rfind with position 0 can match only at the start, so this is a starts-with test. The path
  // goes through m0 at each level, as the first member is the first to reach the difference.
  EXPECT_EQ(reason.rfind("member 'm0[].m0[].", 0), 0u) << reason;
  // The leaf is looked for separately, which leaves the middle of the long path unchecked.
  EXPECT_NE(reason.find(".s': string<5> and int64"), std::string::npos) << reason;
}

}  // namespace
