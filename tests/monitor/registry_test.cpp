// The registry as the intake fills it: discovery records and alive states,
// descriptions and statistics with their ordering rules and messages. Runs
// the intake's own operations on a registry with the real type supports.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "monitor/early_descriptions.h"
#include "monitor/intake.h"
#include "support.h"

namespace {

// Drives the intake's own operations by hand: discover applies a discovery sample, describe stores
// a description and count stores statistics. The tests then look records up by key and read the
// log for what was reported. A record normally starts with discovery, or with the description for
// a built-in endpoint; statistics only go to a record that exists. The samples given to describe
// and count are handed over, so the tests do not free them afterwards.
class RegistryTest : public ::testing::Test {
 protected:
  Monitor* m() { return monitor_.get(); }
  void discover(const DDS::EntityKey_t& key, bool alive = true) { discovery_apply(m(), &key, alive); }
  // The known topics are stored without a type support or a reader name;
  // UnknownReaderNamesAreReportedAndReleased is the test that passes real ones.
  void describe(MonitorTopic topic, void* copy) { description_store(m(), topic, copy, nullptr, "unused"); }
  void count(MonitorTopic topic, void* copy) { statistics_store(m(), topic, copy, nullptr, "unused"); }
  bool logged(const std::string& message) const {
    for (const std::string& line : log_.lines())
      if (line == message) return true;
    return false;
  }

  // Declared ahead of the monitor, so it is constructed first and destroyed last, and is there for
  // whatever the monitor logs in between.
  LogFile log_;
  RegistryMonitor monitor_;
  // One participant and two of its entities: the first argument repeated fills the prefix, the
  // second is the kind byte, the third the entity's number. The writer's key is logged as 11111111
  // 11111111 11111111 02000001.
  const DDS::EntityKey_t participant_ = test_key(0x11, 0x00);
  const DDS::EntityKey_t writer_ = test_key(0x11, 0x02, 1);
  const DDS::EntityKey_t reader_ = test_key(0x11, 0x07, 2);
};

TEST_F(RegistryTest, DiscoverySortsKeysIntoMapsByKindByte) {
  discover(participant_);
  discover(writer_);
  discover(reader_);
  EXPECT_NE(registry_find_participant(m(), &participant_), nullptr);
  EXPECT_EQ(registry_find_writer(m(), &participant_), nullptr) << "same prefix, other map";
  EXPECT_NE(registry_find_writer(m(), &writer_), nullptr);
  EXPECT_NE(registry_find_reader(m(), &reader_), nullptr);
  // Kinds that are neither participant, writer nor reader, looked for in all three maps in case
  // one was misfiled.
  for (uint8_t ignored : {0x01, 0x08, 0xc1}) {
    const DDS::EntityKey_t key = test_key(0x22, ignored, 3);
    discover(key);
    EXPECT_EQ(registry_find_participant(m(), &key), nullptr);
    EXPECT_EQ(registry_find_writer(m(), &key), nullptr);
    EXPECT_EQ(registry_find_reader(m(), &key), nullptr);
  }
  EXPECT_EQ(DDS::HashMap::size(m()->participants) + DDS::HashMap::size(m()->writers) +
                DDS::HashMap::size(m()->readers),
            3u);
}

TEST_F(RegistryTest, FindGivesTheRecordOfTheKeysKindAndItsCommonFields) {
  discover(participant_);
  discover(writer_);
  discover(reader_, false);
  describe(MonitorTopic::writer, writer_description(m(), writer_));
  // registry_find picks the map from the key's kind byte, so one call serves all three kinds. An
  // accessor of another kind gives null, while alive and description can be read without knowing
  // the kind.
  const RegistryRecord p = registry_find(m(), &participant_);
  const RegistryRecord w = registry_find(m(), &writer_);
  const RegistryRecord r = registry_find(m(), &reader_);
  EXPECT_EQ(p.participant(), registry_find_participant(m(), &participant_));
  EXPECT_EQ(p.writer(), nullptr);
  EXPECT_EQ(p.status_message(), nullptr) << "participants have none";
  EXPECT_EQ(w.writer(), registry_find_writer(m(), &writer_));
  EXPECT_EQ(w.description(), w.writer()->description);
  EXPECT_TRUE(w.alive());
  // The address is compared: callers get the record's own field, not a copy.
  EXPECT_EQ(w.status_message(), &w.writer()->status_message);
  EXPECT_EQ(r.reader(), registry_find_reader(m(), &reader_));
  EXPECT_FALSE(r.alive());
  EXPECT_EQ(r.description(), nullptr);

  const DDS::EntityKey_t absent = test_key(0x33, 0x02, 9);
  const RegistryRecord none = registry_find(m(), &absent);
  EXPECT_FALSE(none);
  EXPECT_EQ(none.kind, EntityKind::writer) << "the kind comes from the key";
  const DDS::EntityKey_t other = test_key(0x11, 0x01, 1);
  EXPECT_EQ(registry_find(m(), &other).kind, EntityKind::none);
}

TEST_F(RegistryTest, AliveFollowsTheLatestDiscoverySample) {
  discover(participant_, false);
  // This pointer is kept through the changes below and compared at the end: leaving and coming
  // back must reuse the same record.
  DomainParticipantInfo* record = registry_find_participant(m(), &participant_);
  ASSERT_NE(record, nullptr) << "a first sample without data still creates the record";
  EXPECT_FALSE(record->alive);
  discover(participant_, true);
  EXPECT_TRUE(record->alive);
  discover(participant_, false);
  EXPECT_FALSE(record->alive);
  EXPECT_EQ(registry_find_participant(m(), &participant_), record) << "records are never replaced";
}

TEST_F(RegistryTest, DepartureSweepsOnlyTheParticipantsDescribedEntities) {
  const DDS::EntityKey_t undescribed = test_key(0x11, 0x03, 4);
  const DDS::EntityKey_t other_writer = test_key(0x12, 0x02, 1);
  for (const auto& key : {participant_, writer_, reader_, undescribed, other_writer}) discover(key);
  describe(MonitorTopic::writer, writer_description(m(), writer_));
  describe(MonitorTopic::reader, reader_description(m(), reader_));
  describe(MonitorTopic::writer, writer_description(m(), other_writer));

  // The only sample without data is the participant's own, so a writer or reader found not alive
  // was marked by the sweep. It goes by descriptions: the undescribed writer shares the prefix
  // 0x11 and is still left alone.
  discover(participant_, false);
  EXPECT_FALSE(registry_find_writer(m(), &writer_)->alive);
  EXPECT_FALSE(registry_find_reader(m(), &reader_)->alive);
  EXPECT_TRUE(registry_find_writer(m(), &undescribed)->alive) << "never described: escapes the sweep";
  EXPECT_TRUE(registry_find_writer(m(), &other_writer)->alive) << "another participant";
}

// A description that overtakes its entity's discovery (normal on a busy
// domain) is told at once and stored when the discovery comes, unless it
// waited longer than a description period or two; the latest description
// replaces the earlier.
TEST_F(RegistryTest, DescriptionBeforeDiscoveryWaitsForItAWhile) {
  // Needed first: a description is held only for an entity whose participant is known, as the
  // stranger at the end shows.
  discover(participant_);
  describe(MonitorTopic::writer, writer_description(m(), writer_, "Early"));
  EXPECT_EQ(registry_find_writer(m(), &writer_), nullptr);
  EXPECT_TRUE(logged("DEBUG Monitor Cannot find DataWriterinfo(11111111 11111111 11111111 02000001). "
                     "Skip update description"));
  discover(writer_);
  DataWriterInfo* record = registry_find_writer(m(), &writer_);
  ASSERT_NE(record->description, nullptr) << "stored with the discovery";
  EXPECT_STREQ(record->description->topic_name, "Early");

  describe(MonitorTopic::writer, writer_description(m(), writer_, "First"));
  describe(MonitorTopic::writer, writer_description(m(), writer_, "Second"));
  EXPECT_STREQ(record->description->topic_name, "Second") << "the latest replaces the earlier";
  EXPECT_TRUE(logged("DEBUG Monitor Update DataWriterDescription -> Second"));

  // Waited too long: released, and the discovery finds nothing.
  describe(MonitorTopic::reader, reader_description(m(), reader_, "Late"));
  {
    MonitorLockGuard guard(&m()->description_lock);
    // Passing a time kMaxAgeMs ahead ages the held description to its limit without a wait. The
    // call is made under the description lock, which the braces give back before the next
    // discovery.
    m()->early_descriptions->expire(registry_now_ms() + EarlyDescriptions::kMaxAgeMs);
  }
  discover(reader_);
  EXPECT_EQ(registry_find_reader(m(), &reader_)->description, nullptr);

  // Never held: under a key of another kind, or of a participant not
  // discovered (made-up keys would cost what nobody claims).
  const DDS::EntityKey_t other_reader = test_key(0x11, 0x07, 9);
  const DDS::EntityKey_t stranger = test_key(0x12, 0x02, 1);
  describe(MonitorTopic::writer, writer_description(m(), other_reader, "Misfiled"));
  describe(MonitorTopic::writer, writer_description(m(), stranger, "Stranger"));
  EXPECT_EQ(m()->early_descriptions->size(), 0u);
  discover(other_reader);
  EXPECT_EQ(registry_find_reader(m(), &other_reader)->description, nullptr);
}

// The generation moves with every change the problems analysis can see and
// stands still for the periodic re-send of an equal description and for
// statistics, so that a window can skip the analysis between changes.
TEST_F(RegistryTest, GenerationCountsChangesButNotEqualResendsOrStatistics) {
  uint64_t seen = m()->description_generation;
  // Tells whether the generation moved since the previous call and takes the new value as its
  // base, so it has to be called after every step; a step left unchecked would be counted with the
  // next. How far it moved does not matter.
  auto changed = [&] {
    const bool moved = m()->description_generation != seen;
    seen = m()->description_generation;
    return moved;
  };
  discover(participant_);
  EXPECT_TRUE(changed()) << "a record";
  discover(writer_);
  EXPECT_TRUE(changed()) << "a record";
  describe(MonitorTopic::writer, writer_description(m(), writer_, "First"));
  EXPECT_TRUE(changed()) << "a first description";
  describe(MonitorTopic::writer, writer_description(m(), writer_, "First"));
  EXPECT_FALSE(changed()) << "the same description again";
  count(MonitorTopic::writer, writer_statistics(m(), writer_, 7));
  EXPECT_FALSE(changed()) << "statistics";
  describe(MonitorTopic::writer, writer_description(m(), writer_, "Second"));
  EXPECT_TRUE(changed()) << "a description that differs";
  describe(MonitorTopic::reader, reader_description(m(), reader_));
  EXPECT_FALSE(changed()) << "dropped: no record";
  discover(participant_, false);
  EXPECT_TRUE(changed()) << "a departure";
}

TEST_F(RegistryTest, VisitingAheadHandsEveryRecordOnceInTheMapsOrder) {
  // Around the number of records it asks for ahead of the one it hands on.
  for (const uint32_t writers : {0u, 1u, 7u, 8u, 9u, 16u, 21u}) {
    RegistryMonitor monitor;
    for (uint32_t i = 1; i <= writers; ++i) {
      const DDS::EntityKey_t key = test_key(0x11, 0x02, i);
      discovery_apply(monitor.get(), &key, true);
    }
    std::vector<const DataWriterInfo*> plain, ahead, ahead_with_statistics;
    // The plain visit sets the reference order. Comparing the vectors of pointers catches a record
    // that is missed, handed on twice or out of order.
    registry_visit<DataWriterInfo>(monitor.get()->writers, [&](DataWriterInfo* r) { plain.push_back(r); });
    registry_visit_ahead<DataWriterInfo, false>(monitor.get()->writers, [&](DataWriterInfo* r) { ahead.push_back(r); });
    // These records have no statistics, so this variant also has to cope with a null pointer
    // there.
    registry_visit_ahead<DataWriterInfo, true>(monitor.get()->writers,
                                               [&](DataWriterInfo* r) { ahead_with_statistics.push_back(r); });
    EXPECT_EQ(plain.size(), writers);
    EXPECT_EQ(ahead, plain) << writers << " writers";
    EXPECT_EQ(ahead_with_statistics, plain) << writers << " writers";
  }
}

TEST_F(RegistryTest, ReaderAndParticipantDescriptionsNeedTheirRecord) {
  describe(MonitorTopic::reader, reader_description(m(), reader_));
  EXPECT_TRUE(logged("DEBUG Monitor Cannot find DataReaderinfo(11111111 11111111 11111111 07000002). "
                     "Skip update description"));
  describe(MonitorTopic::participant, participant_description(m(), participant_));
  EXPECT_TRUE(logged("DEBUG Monitor Cannot find DomainParticipantInfo(11111111 11111111 11111111). "
                     "Skip update description"));
  EXPECT_EQ(registry_find_participant(m(), &participant_), nullptr);

  discover(participant_);
  describe(MonitorTopic::participant, participant_description(m(), participant_, "name=talker;"));
  EXPECT_NE(registry_find_participant(m(), &participant_)->description, nullptr);
  EXPECT_TRUE(logged("DEBUG Monitor Update DomainParticipantDescription(11111111 11111111 11111111)"));
}

// A re-send is known by its octets before it is decoded: the octets of the
// stored description are screened out and logged as a store would log them;
// any other octets, or those of an entity with no such description, go on
// to be decoded.
TEST_F(RegistryTest, ResentDescriptionOctetsAreScreenedBeforeDecoding) {
  discover(participant_);
  discover(writer_);
  discover(reader_);
  DDS::TypeSupport* support = m()->writer_description_support;
  // Gives the octets in which this description would arrive: the sample is encoded and freed, and
  // only its bytes are kept. A null key stands for writer_.
  auto octets = [&](const char* topic, const DDS::EntityKey_t* key = nullptr) {
    void* sample = writer_description(m(), key != nullptr ? *key : writer_, topic);
    DDS::SerializedPayload payload;
    EXPECT_EQ(DDS::TypeSupport::serialize(support, sample, &payload), DDS::RETCODE_OK);
    DDS::TypeSupport::free_sample(support, sample);
    return payload.bytes;
  };
  // True means the octets must go on to be decoded; false means they match the stored description
  // and were dealt with.
  auto decoded = [&](MonitorTopic topic, const std::vector<uint8_t>& bytes) {
    return description_screen(m(), topic, bytes.data(), bytes.size());
  };
  auto updates = [&](const std::string& line) {
    const std::vector<std::string> lines = log_.lines();
    return std::count(lines.begin(), lines.end(), line);
  };
  const std::string topic = "Stored";
  const std::vector<uint8_t> stored = octets(topic.c_str());
  // The cut-short case below takes the first 12 octets, so there must be more than that for it to
  // be a real cut and to stay within the vector.
  ASSERT_GT(stored.size(), 12u) << "an encoded description";
  EXPECT_TRUE(decoded(MonitorTopic::writer, stored)) << "nothing stored yet";

  describe(MonitorTopic::writer, writer_description(m(), writer_, topic.c_str()));
  const std::string update = "DEBUG Monitor Update DataWriterDescription -> " + topic;
  // The store has already logged this line once, so the screened re-send is found by a count one
  // higher, not by the line's presence.
  const auto stores = updates(update);
  EXPECT_FALSE(decoded(MonitorTopic::writer, stored));
  EXPECT_EQ(updates(update), stores + 1) << "a screened re-send is logged as stored";
  // The payload's first octets name its encoding. Changing the second one leaves the content equal
  // octet for octet, yet it must not pass for the stored description, as it would decode
  // differently or not at all.
  std::vector<uint8_t> big_endian = stored;
  big_endian[1] = 0;  // the same octets read in the other byte order mean other values
  std::vector<uint8_t> xcdr2 = stored;
  xcdr2[1] = 7;
  std::vector<uint8_t> flipped = stored;
  flipped.back() ^= 1;
  std::vector<uint8_t> longer = stored;
  // Four more octets cannot be padding, as rounding a length up to a multiple of four adds three
  // at most.
  longer.insert(longer.end(), 4, 0);
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> others = {
      {"another description", octets("Other")},
      {"big endian", big_endian},
      {"XCDR2", xcdr2},
      {"one octet changed", flipped},
      {"longer than padded", longer},
      {"cut short", std::vector<uint8_t>(stored.begin(), stored.begin() + 12)},
      {"empty", {}},
  };
  for (const auto& [what, bytes] : others) EXPECT_TRUE(decoded(MonitorTopic::writer, bytes)) << what;
  EXPECT_TRUE(decoded(MonitorTopic::reader, stored)) << "a writer's key is no reader's";

  // A changed description, once stored, is the one its re-sends are known by.
  describe(MonitorTopic::writer, writer_description(m(), writer_, "Other"));
  EXPECT_STREQ(registry_find_writer(m(), &writer_)->description->topic_name, "Other");
  // Only the latest description is known: octets that were screened out a moment ago are decoded
  // again once another is stored.
  EXPECT_TRUE(decoded(MonitorTopic::writer, stored));
  EXPECT_FALSE(decoded(MonitorTopic::writer, octets("Other")));

  // Held before its discovery and stored with it: known all the same.
  const DDS::EntityKey_t late = test_key(0x11, 0x02, 5);
  describe(MonitorTopic::writer, writer_description(m(), late, "Late"));
  // While the description is only held, equal octets still go to be decoded; screening starts when
  // the discovery stores it in a record.
  EXPECT_TRUE(decoded(MonitorTopic::writer, octets("Late", &late)));
  discover(late);
  ASSERT_NE(registry_find_writer(m(), &late)->description, nullptr);
  EXPECT_FALSE(decoded(MonitorTopic::writer, octets("Late", &late)));

  // Participants and readers alike.
  describe(MonitorTopic::participant, participant_description(m(), participant_, "user"));
  // A second, equal sample, as the first was handed over and can no longer be used here.
  void* participant = participant_description(m(), participant_, "user");
  DDS::SerializedPayload payload;
  ASSERT_EQ(DDS::TypeSupport::serialize(m()->participant_description_support, participant, &payload), DDS::RETCODE_OK);
  DDS::TypeSupport::free_sample(m()->participant_description_support, participant);
  EXPECT_FALSE(decoded(MonitorTopic::participant, payload.bytes));
  describe(MonitorTopic::reader, reader_description(m(), reader_));
  void* reader = reader_description(m(), reader_);
  ASSERT_EQ(DDS::TypeSupport::serialize(m()->reader_description_support, reader, &payload), DDS::RETCODE_OK);
  DDS::TypeSupport::free_sample(m()->reader_description_support, reader);
  EXPECT_FALSE(decoded(MonitorTopic::reader, payload.bytes));
}

TEST_F(RegistryTest, BuiltinEndpointDescriptionsCreateAliveRecords) {
  // Nothing is discovered in this test: for these built-in kinds the description itself makes the
  // record and marks it alive, where an ordinary one would not create any.
  for (uint8_t kind : {0xc4, 0xc7}) {
    const DDS::EntityKey_t key = test_key(0x33, kind, 9);
    describe(MonitorTopic::reader, reader_description(m(), key, "builtin"));
    DataReaderInfo* record = registry_find_reader(m(), &key);
    ASSERT_NE(record, nullptr) << std::hex << int(kind);
    EXPECT_TRUE(record->alive);
    ASSERT_NE(record->description, nullptr);
  }
  const DDS::EntityKey_t writer = test_key(0x33, 0xc2, 9);
  describe(MonitorTopic::writer, writer_description(m(), writer));
  ASSERT_NE(registry_find_writer(m(), &writer), nullptr);
  EXPECT_TRUE(registry_find_writer(m(), &writer)->alive);
}

TEST_F(RegistryTest, BuiltinKeysOfAnotherKindCreateNoRecord) {
  struct Case {
    MonitorTopic topic;
    uint8_t kind;
    const char* why;
  };
  const Case cases[] = {
      {MonitorTopic::writer, 0xc1, "built-in, but neither writer nor reader"},
      {MonitorTopic::writer, 0xff, "built-in, but neither writer nor reader"},
      {MonitorTopic::writer, 0xc7, "a built-in reader's key on the writers' topic"},
      {MonitorTopic::reader, 0xc2, "a built-in writer's key on the readers' topic"},
      {MonitorTopic::reader, 0xc1, "built-in, but neither writer nor reader"},
  };
  for (const Case& c : cases) {
    const DDS::EntityKey_t key = test_key(0x44, c.kind, 3);
    if (c.topic == MonitorTopic::writer)
      describe(c.topic, writer_description(m(), key));
    else
      describe(c.topic, reader_description(m(), key));
    EXPECT_EQ(DDS::HashMap::size(m()->writers) + DDS::HashMap::size(m()->readers), 0u) << c.why;
  }
}

TEST_F(RegistryTest, StatisticsNeverCreateRecordsAndReachDepartedOnes) {
  count(MonitorTopic::participant, participant_statistics(m(), participant_));
  count(MonitorTopic::writer, writer_statistics(m(), writer_, 5));
  EXPECT_EQ(registry_find_participant(m(), &participant_), nullptr);
  EXPECT_EQ(registry_find_writer(m(), &writer_), nullptr);
  EXPECT_TRUE(log_.lines().empty()) << "dropped silently";

  discover(writer_);
  // The writer has left but its record remains, so late statistics still land on it; the second
  // sample replaces the first, 5 by 7.
  discover(writer_, false);
  count(MonitorTopic::writer, writer_statistics(m(), writer_, 5));
  count(MonitorTopic::writer, writer_statistics(m(), writer_, 7));
  DataWriterInfo* record = registry_find_writer(m(), &writer_);
  ASSERT_NE(record->statistics, nullptr);
  EXPECT_EQ(record->statistics->sent_sample_count, 7u);
  EXPECT_FALSE(record->alive) << "statistics do not change alive";

  discover(reader_);
  count(MonitorTopic::reader, reader_statistics(m(), reader_, 3));
  EXPECT_EQ(registry_find_reader(m(), &reader_)->statistics->recv_sample_count, 3u);
}

TEST_F(RegistryTest, LookupsFindExactlyTheMapsRecordsThroughAddsAndReleases) {
  // Keys of a few participants differing in one octet each, every kind; a
  // third of the writers leave and are released, one comes back.
  m()->retention_ms = 1000;
  std::vector<DDS::EntityKey_t> keys;
  for (uint8_t prefix = 1; prefix <= 3; ++prefix) {
    keys.push_back(test_key(prefix, 0x00));
    for (uint32_t entity = 1; entity <= 40; ++entity) {
      keys.push_back(test_key(prefix, 0x02, entity));
      keys.push_back(test_key(prefix, 0x07, entity));
    }
  }
  for (const DDS::EntityKey_t& key : keys) discover(key);
  // The last octet holds the entity's number, as it stays below 256. Of 1 to 40, 13 are multiples
  // of 3; three prefixes make 39 writers leaving.
  for (const DDS::EntityKey_t& key : keys)
    if (entity_key_kind(&key) == EntityKind::writer && key.value[15] % 3 == 0)
      registry_set_alive(m(), registry_find_writer(m(), &key), false, 1);
  std::vector<RegistryReleased> released;
  // The writers left at time 1, so at 5000 they have been gone for 4999 ms, longer than the 1000
  // ms of retention.
  registry_release_departed(m(), 5000, &released);
  EXPECT_EQ(released.size(), 39u);
  // One of the released writers, 3 being a multiple of 3, so a lookup must now find its new
  // record.
  discover(test_key(2, 0x02, 3));
  keys.push_back(test_key(9, 0x02, 1));  // never discovered
  for (const DDS::EntityKey_t& key : keys) {
    SCOPED_TRACE(entity_key_tostr(&key));
    // Each key is tried in all three maps, with the plain map lookup as the reference. Wrong
    // kinds, released writers and the key never discovered have to give null both ways, so no
    // stale answer may outlive a release.
    EXPECT_EQ(registry_find_participant(m(), &key), DDS::HashMap::get(m()->participants, &key));
    EXPECT_EQ(registry_find_writer(m(), &key), DDS::HashMap::get(m()->writers, &key));
    EXPECT_EQ(registry_find_reader(m(), &key), DDS::HashMap::get(m()->readers, &key));
  }
  EXPECT_EQ(DDS::HashMap::size(m()->writers), 120u - 39u + 1u);
}

TEST_F(RegistryTest, ABatchOfStatisticsLandsEachOnItsOwnRecord) {
  // More samples than one pass handles, known and unknown keys mixed, one
  // key twice (the later sample wins).
  std::vector<DDS::EntityKey_t> known;
  for (uint32_t entity = 1; entity <= 100; ++entity) {
    known.push_back(test_key(0x44, 0x02, entity));
    discover(known.back());
  }
  std::vector<DDSMonitoring::SimpleDataWriterEntityStatistics*> owned;
  std::vector<const void*> batch;
  // Known and unknown keys alternate, so a record matched to its sample by position and not by key
  // would get the wrong count.
  for (uint32_t entity = 1; entity <= 100; ++entity) {
    owned.push_back(writer_statistics(m(), test_key(0x44, 0x02, entity), 1000 + entity));
    batch.push_back(owned.back());
    owned.push_back(writer_statistics(m(), test_key(0x45, 0x02, entity), 1));
    batch.push_back(owned.back());
  }
  // known[7] is entity 8, as entities start at 1. Its first sample says 1008; the later 7 has to
  // win though it is the smaller count.
  owned.push_back(writer_statistics(m(), known[7], 7));
  batch.push_back(owned.back());
  statistics_store_batch(m(), MonitorTopic::writer, batch.data(), static_cast<int32_t>(batch.size()), "unused");
  for (uint32_t entity = 1; entity <= 100; ++entity) {
    const DataWriterInfo* record = registry_find_writer(m(), &known[entity - 1]);
    ASSERT_NE(record->statistics, nullptr) << entity;
    EXPECT_EQ(record->statistics->sent_sample_count, entity == 8 ? 7u : 1000u + entity) << entity;
  }
  // The 100 known entities and the repeated one, which counts again; the 100 under prefix 0x45 add
  // nothing.
  EXPECT_EQ(m()->statistics_stored, 101u) << "unknown keys are not stored";
  EXPECT_EQ(DDS::HashMap::size(m()->writers), 100u);
  // A batch only lends its samples, where statistics_store takes its sample over, so all 201 are
  // freed here.
  for (auto* sample : owned) DDS::TypeSupport::free_sample(m()->writer_statistics_support, sample);
}

TEST_F(RegistryTest, UnknownReaderNamesAreReportedAndReleased) {
  discover(writer_);
  // An unknown topic does not tell the sample's type, so the type support to release it with is
  // passed along.
  description_store(m(), MonitorTopic::unknown, writer_description(m(), writer_), m()->writer_description_support,
                    "dds_Elsewhere");
  statistics_store(m(), MonitorTopic::unknown, writer_statistics(m(), writer_, 1), m()->writer_statistics_support,
                   "dds_Other");
  EXPECT_EQ(registry_find_writer(m(), &writer_)->description, nullptr);
  EXPECT_EQ(registry_find_writer(m(), &writer_)->statistics, nullptr);
  EXPECT_TRUE(logged("ERROR Monitor Cannot update description: unknown dr_name(dds_Elsewhere)"));
  EXPECT_TRUE(logged("ERROR Monitor Cannot update statistics: unknown dr_name(dds_Other)"));
}

TEST(MonitoringTopicFilter, FirstNineteenCharactersDecide) {
  struct Case {
    const char* topic;
    bool monitoring;
  };
  // The prefix is 8 + 1 + 10 = 19 characters. What follows it is not looked at, a shorter or
  // differently cased name fails, and null counts as no monitoring topic.
  const Case cases[] = {
      {"ovrendds/monitoring", true},
      {"ovrendds/monitoring/DataWriterDescription", true},
      {"ovrendds/monitoringX", true},
      {"ovrendds/monitor", false},  // the first 16 characters only
      {"ovrendds/monitorin", false},
      {"Ovrendds/monitoring", false},
      {"rt/chatter", false},
      {"", false},
      {nullptr, false},
  };
  // In the message a null topic is shown as "(null)", as streaming a null char pointer is
  // undefined.
  for (const Case& c : cases)
    EXPECT_EQ(discovery_topic_is_monitoring(c.topic), c.monitoring) << (c.topic ? c.topic : "(null)");
}

TEST(ReaderNames, NameTablesSelectTheirTopics) {
  EXPECT_EQ(monitor_topic_from_name(DISCOVERY_READER_NAMES, "dds_BuiltinPublications"), MonitorTopic::writer);
  EXPECT_EQ(monitor_topic_from_name(DESCRIPTION_READER_NAMES, "dds_DataReaderDescription"), MonitorTopic::reader);
  EXPECT_EQ(monitor_topic_from_name(STATISTICS_READER_NAMES, "dds_DomainParticipantEntityStatistics"),
            MonitorTopic::participant);
  // A name is looked up only in the table given: a description reader's name is unknown among the
  // statistics readers.
  EXPECT_EQ(monitor_topic_from_name(STATISTICS_READER_NAMES, "dds_DataWriterDescription"), MonitorTopic::unknown);
}

}  // namespace
