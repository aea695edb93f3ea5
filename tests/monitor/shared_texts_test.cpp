// The texts that stored endpoint descriptions share: one copy of a topic
// name or metastring however many records hold it, released with its last
// user, and a description's own texts never taken for shared ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "monitor/intake.h"
#include "monitor/shared_texts.h"
#include "support.h"

namespace {

// Checks the text pool by itself and then behind a monitor's registry. Texts are allocated
// separately, so equal pointers after sharing show that one copy replaced another, and the pool's
// size shows when a copy is dropped. The registry test stores two writers, replaces the
// description of one and releases the other, then reads the survivor's text.
TEST(SharedTexts, EqualTextsShareOneCopyUntilTheLastUserHandsItBack) {
  SharedTexts texts;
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
  // Reaches zero because sharing a twice counted once, so one return each from a and b was enough
  // for Square.
  EXPECT_EQ(texts.size(), 0u);
}

TEST(SharedTexts, AnEqualTextOfItsOwnIsLeftToItsOwner) {
  SharedTexts texts;
  char* shared = strdup("Square");
  texts.share(&shared);
  char* own = strdup("Square");
  // Remembers the address, since unshare could change own.
  char* const kept = own;
  texts.unshare(&own);
  EXPECT_EQ(own, kept);
  EXPECT_EQ(texts.size(), 1u);
  // The pool did not take this copy, so the test must free it.
  free(own);
  texts.unshare(&shared);
  EXPECT_EQ(texts.size(), 0u);
}

class SharedDescriptionTexts : public ::testing::Test {
 protected:
  Monitor* m() { return monitor_.get(); }
  // The metastring is allocated anew on each call, so two records can point to the same one only
  // through the pool.
  void describe(const DDS::EntityKey_t& key, const char* topic) {
    discovery_apply(m(), &key, true);
    DDSMonitoring::DataWriterDescription* copy = writer_description(m(), key, topic);
    copy->metastring = strdup("struct Shape { long x; };");
    description_store(m(), MonitorTopic::writer, copy, nullptr, "unused");
  }
  // Needs a key already described, and the pointer goes stale once that description is replaced.
  const DDSMonitoring::DataWriterDescription* stored(const DDS::EntityKey_t& key) {
    MonitorLockGuard guard(&m()->description_lock);
    return registry_find_writer(m(), &key)->description;
  }

  RegistryMonitor monitor_;
  const DDS::EntityKey_t first_ = test_key(0x11, 0x02, 1);
  // Another prefix than first_, so the writers belong to different participants.
  const DDS::EntityKey_t second_ = test_key(0x12, 0x02, 1);
};

TEST_F(SharedDescriptionTexts, RecordsOfOneTopicHoldOneCopyThatOutlivesEachOfThem) {
  describe(first_, "Square");
  describe(second_, "Square");
  EXPECT_EQ(stored(first_)->topic_name, stored(second_)->topic_name);
  EXPECT_EQ(stored(first_)->metastring, stored(second_)->metastring);
  EXPECT_NE(stored(first_)->type_name, stored(second_)->type_name) << "type names stay each description's own";
  EXPECT_EQ(m()->shared_texts->size(), 2u);

  describe(first_, "Circle");  // replaces the first description
  EXPECT_STREQ(stored(second_)->topic_name, "Square");
  EXPECT_STREQ(stored(first_)->topic_name, "Circle");
  EXPECT_EQ(m()->shared_texts->size(), 3u);

  m()->retention_ms = 0;
  // Marks the second writer as gone; its record is released in the block below.
  discovery_apply(m(), &second_, false);
  {
    MonitorLockGuard guard(&m()->description_lock);
    MonitorLockGuard statistics_guard(&m()->statistics_lock);
    registry_release_departed(m(), registry_now_ms() + 1, nullptr);
  }
  // Reads the text through the remaining record after the other user has gone.
  EXPECT_STREQ(stored(first_)->metastring, "struct Shape { long x; };");
  EXPECT_EQ(m()->shared_texts->size(), 2u) << "Square went with its last record";
}

}  // namespace
