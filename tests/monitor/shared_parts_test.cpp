// The parts that stored endpoint descriptions share: one copy of a topic
// name, type name, metastring or list of data representations however many
// records hold it, released with its last user, and a description's own
// parts never taken for shared ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "monitor/intake.h"
#include "monitor/shared_sequences.h"
#include "monitor/shared_texts.h"
#include "support.h"

namespace {

// Exercises the pools that let equal texts and sequences share one copy, first alone and then
// through a monitor's registry. Sharing takes the address of a pointer so that it can swap in the
// pool's copy; unsharing gives back one use and clears the pointer, unless the pointer is not the
// pool's. The registry tests store writer descriptions, then compare pointers to see the sharing
// and pool sizes to see the release.
TEST(SharedTexts, EqualTextsShareOneCopyUntilTheLastUserHandsItBack) {
  SharedTexts texts;
  // Separate allocations, so a and b can be equal later only if share replaced a pointer.
  char* a = strdup("Square");
  char* b = strdup("Square");
  char* c = strdup("Circle");
  char* none = nullptr;
  texts.share(&a);
  texts.share(&b);
  texts.share(&c);
  texts.share(&none);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(texts.size(), 2u);
  texts.share(&a);  // shared already: no second use
  texts.unshare(&a);
  EXPECT_EQ(a, nullptr);
  EXPECT_STREQ(b, "Square") << "still used by b";
  texts.unshare(&b);
  texts.unshare(&c);
  // A counted second share of a would leave this at 1: three uses of Square against two returns.
  EXPECT_EQ(texts.size(), 0u);
}

// The pool must tell its copy by address, since the content here is the same.
TEST(SharedTexts, AnEqualTextOfItsOwnIsLeftToItsOwner) {
  SharedTexts texts;
  char* shared = strdup("Square");
  texts.share(&shared);
  char* own = strdup("Square");
  char* const kept = own;
  texts.unshare(&own);
  EXPECT_EQ(own, kept);
  EXPECT_EQ(texts.size(), 1u);
  // Still the test's to free, because unshare left it alone.
  free(own);
  texts.unshare(&shared);
  EXPECT_EQ(texts.size(), 0u);
}

// A sequence of its own allocation, as a type support's copy has one.
DDS::Sequence<int16_t>* representations(std::vector<int16_t> ids) {
  auto* seq = static_cast<DDS::Sequence<int16_t>*>(calloc(1, sizeof(DDS::Sequence<int16_t>)));
  // An empty list keeps the null buffer from the zeroed struct.
  if (!ids.empty()) seq->buffer = static_cast<int16_t*>(calloc(ids.size(), sizeof(int16_t)));
  seq->length = seq->maximum = static_cast<uint32_t>(ids.size());
  // memcpy must not be given a null pointer, even for zero bytes.
  if (!ids.empty()) memcpy(seq->buffer, ids.data(), ids.size() * sizeof(int16_t));
  return seq;
}

// Frees the buffer before the struct that holds its address. Only for a sequence that no pool
// holds.
void release_own(DDS::Sequence<int16_t>* seq) {
  free(seq->buffer);
  free(seq);
}

TEST(SharedSequences, EqualElementsShareOneSequenceAndOthersStayApart) {
  // The pool needs the element size because a sequence's length counts elements, not bytes.
  SharedSequences sequences(sizeof(int16_t));
  DDS::Sequence<int16_t>* a = representations({2, 0});
  DDS::Sequence<int16_t>* b = representations({2, 0});
  DDS::Sequence<int16_t>* reordered = representations({0, 2});
  DDS::Sequence<int16_t>* shorter = representations({2});
  DDS::Sequence<int16_t>* empty = representations({});
  DDS::Sequence<int16_t>* also_empty = representations({});
  for (auto** member : {&a, &b, &reordered, &shorter, &empty, &also_empty}) sequences.share(member);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, reordered);
  EXPECT_NE(a, shorter);
  EXPECT_EQ(empty, also_empty);
  // Six sequences make four groups: {2, 0} twice, {0, 2}, {2}, and the empty one twice.
  EXPECT_EQ(sequences.size(), 4u);
  // ASSERT stops the test before the reads below could run past a shorter buffer.
  ASSERT_EQ(b->length, 2u);
  EXPECT_EQ(b->buffer[0], 2);
  EXPECT_EQ(b->buffer[1], 0);

  DDS::Sequence<int16_t>* own = representations({2, 0});
  DDS::Sequence<int16_t>* const kept = own;
  sequences.unshare(&own);
  EXPECT_EQ(own, kept) << "an equal sequence of its own is left to its owner";
  release_own(own);

  sequences.unshare(&a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b->buffer[1], 0) << "still used by b";
  // a is left out because it was handed back above and is null.
  for (auto** member : {&b, &reordered, &shorter, &empty, &also_empty}) sequences.unshare(member);
  EXPECT_EQ(sequences.size(), 0u);
}

class SharedDescriptionParts : public ::testing::Test {
 protected:
  Monitor* m() { return monitor_.get(); }
  // Gives each description newly allocated parts, so pointers that match between records come from
  // storing, not from this setup.
  void describe(const DDS::EntityKey_t& key, const char* topic) {
    discovery_apply(m(), &key, true);
    DDSMonitoring::DataWriterDescription* copy = writer_description(m(), key, topic);
    copy->metastring = strdup("struct Shape { long x; };");
    // A reference to the pointer, so the assignment below lands in the description itself.
    DDS::Sequence<int16_t>*& listed = copy->qos.data_representation.value;
    // A list that came with the sample would leak if it were just overwritten.
    if (listed != nullptr) release_own(listed);
    listed = representations({2});
    // Hands the description over, so it is not freed here.
    description_store(m(), MonitorTopic::writer, copy, nullptr, "unused");
  }
  // The key must have been described before, as the lookup result is used unchecked. The lock
  // covers only the lookup, so fetch the pointer again after a step that replaces or releases the
  // description.
  const DDSMonitoring::DataWriterDescription* stored(const DDS::EntityKey_t& key) {
    MonitorLockGuard guard(&m()->description_lock);
    return registry_find_writer(m(), &key)->description;
  }

  RegistryMonitor monitor_;
  const DDS::EntityKey_t first_ = test_key(0x11, 0x02, 1);
  const DDS::EntityKey_t second_ = test_key(0x12, 0x02, 1);
};

TEST_F(SharedDescriptionParts, RecordsOfOneTopicHoldOneCopyThatOutlivesEachOfThem) {
  describe(first_, "Square");
  describe(second_, "Square");
  EXPECT_EQ(stored(first_)->topic_name, stored(second_)->topic_name);
  EXPECT_EQ(stored(first_)->metastring, stored(second_)->metastring);
  EXPECT_EQ(stored(first_)->qos.data_representation.value, stored(second_)->qos.data_representation.value);
  EXPECT_EQ(m()->shared_representations->size(), 1u);
  EXPECT_EQ(stored(first_)->type_name, stored(second_)->type_name);
  // Topic name, type name and metastring, once each for two records.
  EXPECT_EQ(m()->shared_texts->size(), 3u);

  describe(first_, "Circle");  // replaces the first description
  EXPECT_STREQ(stored(second_)->topic_name, "Square");
  EXPECT_STREQ(stored(first_)->topic_name, "Circle");
  // Square, Circle, the type name and the metastring.
  EXPECT_EQ(m()->shared_texts->size(), 4u);

  // With no retention and a time one millisecond ahead, the departed writer is due at once and the
  // test need not wait.
  m()->retention_ms = 0;
  discovery_apply(m(), &second_, false);
  {
    // Both locks are held for the release, and the block ends before stored takes description_lock
    // again.
    MonitorLockGuard guard(&m()->description_lock);
    MonitorLockGuard statistics_guard(&m()->statistics_lock);
    registry_release_departed(m(), registry_now_ms() + 1, nullptr);
  }
  EXPECT_STREQ(stored(first_)->metastring, "struct Shape { long x; };");
  ASSERT_EQ(stored(first_)->qos.data_representation.value->length, 1u);
  EXPECT_EQ(stored(first_)->qos.data_representation.value->buffer[0], 2);
  EXPECT_EQ(m()->shared_texts->size(), 3u) << "Square went with its last record";
}

// A stored description's text taken away or replaced in place leaves the
// copy other records share as it was, and one of its own is freed.
TEST_F(SharedDescriptionParts, AClearedTextLeavesTheSharedCopyToTheOthers) {
  describe(first_, "Square");
  describe(second_, "Square");
  const char* const shared = stored(second_)->type_name;
  // A copy of the characters, so the later check notices a shared text changed in place as well as
  // a moved pointer.
  const std::string type = shared;
  {
    MonitorLockGuard guard(&m()->description_lock);
    DDSMonitoring::DataWriterDescription* d = registry_find_writer(m(), &first_)->description;
    // The pointer may belong to the pool, so it is cleared through the registry rather than with
    // free.
    registry_clear_text(m(), &d->type_name);
    EXPECT_EQ(d->type_name, nullptr);
    d->type_name = strdup("Other");
    registry_clear_text(m(), &d->type_name);  // its own: freed
    EXPECT_EQ(d->type_name, nullptr);
    d->type_name = strdup("Other");
  }
  EXPECT_EQ(stored(second_)->type_name, shared);
  EXPECT_EQ(std::string(shared), type) << "still shared by the second record";
  // The second record keeps the type name in the pool, and Other was never shared, so it does not
  // count.
  EXPECT_EQ(m()->shared_texts->size(), 3u);
  {
    MonitorLockGuard guard(&m()->description_lock);
    registry_clear_text(m(), &registry_find_writer(m(), &second_)->description->type_name);
  }
  EXPECT_EQ(m()->shared_texts->size(), 2u) << "the type name went with its last user";
}

}  // namespace
