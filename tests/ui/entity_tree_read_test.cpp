// The entity tree's reading of the figures only: once a whole reading has
// found every row, the next ones read the children's figures alone, and
// must still see whatever else changed in the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "monitor/monitor.h"
#include "monitor/rate_history.h"
#include "ui/entity_tree/entity_tree_state.h"

namespace {

class ReadTest : public EntityTreeTest {
 protected:
  // A participant with a writer and a reader with figures, refreshed until
  // its readings read the figures only: the reading after the one that made
  // the rows finds them, the one after that reads the figures.
  void SetUp() override {
    EntityTreeTest::SetUp();
    if (HasFatalFailure()) return;
    talker_ = add_participant(1, "name=talker");
    writer_ = add_writer(1, 1);
    reader_ = add_reader(1, 2);
    set_statistics(writer_, 1, 10, 3, 100, 30);
    set_statistics(reader_, 1, 10, 5, 100, 50);
    refresh();  // makes the rows
    expand_all();
    refresh();  // finds them
    refresh();
    ASSERT_TRUE(scratch().rates_only) << "no change since a whole reading found every row";
  }
  RefreshScratch& scratch() { return ui_.entity_tree->state->scratch; }
  // Samples as the window's stepped refresh gathers them.
  std::vector<RateSample> stepped_samples() {
    std::vector<RateSample> samples;
    int64_t read_ms = 0;
    EXPECT_TRUE(entity_tree_update_in_steps(ui_.entity_tree, &samples, &read_ms));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return samples;
  }

  DomainParticipantInfo* talker_ = nullptr;
  DataWriterInfo* writer_ = nullptr;
  DataReaderInfo* reader_ = nullptr;
};

// Changes made straight on the records, as no intake would make them: the
// registry's count of changes stays as it was, and the reading must see
// them all the same. Each is made on the registry the ones before left.
struct Change {
  const char* what;
  std::function<void()> make;
  std::function<void()> check;
};

TEST_F(ReadTest, AReadingOfTheFiguresOnlySeesEveryOtherChangeOfTheRecords) {
  const Change changes[] = {
      {"new figures of a writer: shown by a reading of the figures only",
       [this] { set_statistics(writer_, 1, 20, 7, 200, 70); },
       [this] {
         EXPECT_TRUE(scratch().rates_only);
         EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_SCOUNT), "7");
         EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_SCOUNT), "7");
       }},
      {"a participant's description replaced: its label read again, nothing else",
       [this] { add_participant(1, "name=listener"); },
       [this] {
         EXPECT_TRUE(scratch().rates_only);
         EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_ENTITY), "Participant (listener)");
       }},
      {"a writer gone: its row hidden, its figures out of the sums",
       [this] { writer_->alive = false; },
       [this] {
         EXPECT_FALSE(shown(writer_key(1, 1)));
         EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_SCOUNT), "0");
         EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_RCOUNT), "5");
       }},
      {"a new reader: its row made",
       [this] { add_reader(1, 3, "Circle"); },
       [this] { EXPECT_EQ(cell(reader_key(1, 3), ENTITY_TREE_COL_TOPIC), "Circle"); }},
      {"a participant gone: its row hidden",
       [this] { talker_->alive = false; },
       [this] { EXPECT_FALSE(shown(participant_key(1))); }},
      {"a new participant: its row made",
       [this] { add_participant(2, "name=other"); },
       [this] { EXPECT_EQ(cell(participant_key(2), ENTITY_TREE_COL_ENTITY), "Participant (other)"); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.make();
    refresh();
    change.check();
    refresh();
    refresh();
    EXPECT_TRUE(scratch().rates_only) << "back to the figures once the rows are read whole";
  }
}

// A row a refresh shows comes on screen with the figures it held back
// while hidden; rows that stay as they are keep theirs written.
TEST_F(ReadTest, ARowARefreshShowsComesOnScreenWithItsLatestFigures) {
  DataWriterInfo* rosout = add_writer(1, 3, "rt/rosout", "rcl_interfaces::msg::dds_::Log_");
  set_statistics(rosout, 1, 10, 2, 100, 20);
  refresh();  // makes its row, hidden with the built-in entities
  refresh();
  set_statistics(rosout, 1, 20, 6, 200, 60);
  set_statistics(writer_, 1, 20, 8, 200, 80);
  refresh();
  ASSERT_TRUE(scratch().rates_only);
  EXPECT_EQ(cell(writer_key(1, 3), ENTITY_TREE_COL_SCOUNT), "2") << "hidden: held back";
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_SCOUNT), "8") << "on screen: written";
  click("cb_builtin");  // refreshes at once
  EXPECT_TRUE(shown(writer_key(1, 3)));
  EXPECT_EQ(cell(writer_key(1, 3), ENTITY_TREE_COL_SCOUNT), "6") << "shown by the refresh: written by it";
  EXPECT_EQ(cell(writer_key(1, 3), ENTITY_TREE_COL_SSIZE), "60");
}

// An endpoint discovered before its description is listed for the rate
// samples but in no group; its description arriving makes its row.
TEST_F(ReadTest, AnEndpointDescribedAfterTheWholeReadingGetsItsRow) {
  Monitor* m = registry_.get();
  const DDS::EntityKey_t key = writer_key(1, 5);
  {
    MonitorLockGuard guard(&m->description_lock);
    registry_add_writer(m, &key)->alive = true;
  }
  refresh();
  refresh();
  EXPECT_TRUE(scratch().rates_only);
  EXPECT_EQ(cell(key, ENTITY_TREE_COL_ENTITY), "<no row>");
  add_writer(1, 5, "Late");  // the record kept, described now
  refresh();
  EXPECT_EQ(cell(key, ENTITY_TREE_COL_TOPIC), "Late");
}

// The rate samples of a reading of the figures only are those a walk of
// the whole registry takes, in its order (the rate history finds each
// sample's track by its place).
TEST_F(ReadTest, TheSamplesOfAReadingOfFiguresOnlyAreThoseOfAWalkOfTheRegistry) {
  Monitor* m = registry_.get();
  DataReaderInfo* undescribed = nullptr;
  {
    MonitorLockGuard guard(&m->description_lock);
    const DDS::EntityKey_t key = reader_key(3, 1);
    undescribed = registry_add_reader(m, &key);  // no description, no participant
    if (undescribed != nullptr) undescribed->alive = true;
  }
  ASSERT_NE(undescribed, nullptr);
  set_statistics(undescribed, 1, 4, 4, 40, 40);
  stepped_samples();  // the whole reading: a record more
  set_statistics(writer_, 1, 30, 9, 300, 90);
  const std::vector<RateSample> samples = stepped_samples();
  EXPECT_TRUE(scratch().rates_only);
  std::vector<RateSample> walked;
  {
    MonitorLockGuard description(&m->description_lock);
    MonitorLockGuard statistics(&m->statistics_lock);
    RateHistory::gather(m, registry_now_ms(), &walked);
  }
  ASSERT_EQ(samples.size(), 3u) << "the writer, the reader and the undescribed reader";
  ASSERT_EQ(samples.size(), walked.size());
  for (size_t i = 0; i < walked.size(); ++i) {
    EXPECT_TRUE(EntityKeyEqual()(samples[i].key, walked[i].key)) << i;
    EXPECT_EQ(samples[i].statistics_ms, walked[i].statistics_ms) << i;
    EXPECT_EQ(samples[i].samples, walked[i].samples) << i;
    EXPECT_EQ(samples[i].bytes, walked[i].bytes) << i;
  }
}

}  // namespace
