// Diagnostics of new writer and reader rows: Status cells and status
// messages of both entities of a conflicting pair.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "monitor/entity_key.h"

namespace {

// Drives the comparison a refresh makes when it inserts a row for a writer or reader. Each test
// fills the registry through the writer() and reader() helpers, edits the records, calls
// refresh(), then reads the Status cell by key and the status_message on the record itself. A
// default pair shares a type hash but clashes on reliability, so a test overrides just the fields
// it is about. Edits must come before the refresh that inserts the row, because a later refresh
// does not compare the pair again.
const uint8_t kHashA[16] = {0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0, 0};
const uint8_t kHashB[16] = {0xb1, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xbb, 0xbc, 0xbd, 0xbe, 0, 0};
// Must change together with the arrays: two lowercase hex digits for each byte, the trailing zero
// bytes included.
const char kHashAText[] = "a1a2a3a4a5a6a7a8a9aaabacadae0000";
const char kHashBText[] = "b1b2b3b4b5b6b7b8b9babbbcbdbe0000";

std::string key_text(const DDS::EntityKey_t& key) { return entity_key_tostr(&key); }

// The writer is the offering side and the reader the requesting side, whichever row is new.
// Callers add one more newline, the blank line that closes each conflict in a status message.
std::string reliability_text(const DDS::EntityKey_t& writer, const DDS::EntityKey_t& reader) {
  return "Cannot pass RxO test on Reliability QoS\n  offered: " + key_text(writer) + "\n  requested: " +
         key_text(reader) + "\n  RxO rule:\n  - offered->reliability.kind >= requested->reliability.kind\n";
}

class Diagnostics : public EntityTreeTest {
 protected:
  // A best-effort writer and a reliable reader; both of type hash A.
  DataWriterInfo* writer(uint8_t prefix, uint32_t entity, const char* topic = "Square", uint8_t kind = 0x02) {
    // The alive flag is spelled out because the kind byte comes after it.
    DataWriterInfo* w = add_writer(prefix, entity, topic, "Shape", true, kind);
    w->description->qos.reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
    // With equal hashes on both sides the type check passes, which leaves reliability as the one
    // conflict. Tests that want a type conflict overwrite the hash afterwards.
    memcpy(w->description->typehash, kHashA, 16);
    return w;
  }
  DataReaderInfo* reader(uint8_t prefix, uint32_t entity, const char* topic = "Square") {
    DataReaderInfo* r = add_reader(prefix, entity, topic, "Shape");
    r->description->qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
    memcpy(r->description->typehash, kHashA, 16);
    return r;
  }
  // status_message stays null while there is no conflict, and a std::string must not be built from
  // null.
  static std::string message(const char* status_message) { return status_message != nullptr ? status_message : ""; }
};

TEST_F(Diagnostics, AReliableReaderFacingABestEffortWriterMarksBothRowsAndRecords) {
  add_participant(1);
  add_participant(2);
  DataWriterInfo* w = writer(1, 1);
  DataReaderInfo* r = reader(2, 1);
  // Both rows are new in this refresh, yet the pair is reported once: a second report from the
  // other side would double the text and break the exact comparison.
  refresh();
  EXPECT_EQ(cell(w->key, ENTITY_TREE_COL_STATUS), "Topic type mismatched!");
  EXPECT_EQ(cell(r->key, ENTITY_TREE_COL_STATUS), "Topic type mismatched!");
  const std::string diagnostic = reliability_text(w->key, r->key) + "\n";
  EXPECT_EQ(message(w->status_message), diagnostic);
  EXPECT_EQ(message(r->status_message), diagnostic);
  refresh();
  EXPECT_EQ(message(w->status_message), diagnostic) << "compared once, at insertion";
}

TEST_F(Diagnostics, TwoWritersWithDifferentTypeHashesListBothHashesAndMetastrings) {
  add_participant(1);
  add_participant(2);
  DataWriterInfo* first = writer(1, 1);
  // Gives the first writer its row before the second exists. Otherwise both would be new at once
  // and the Entity1 and Entity2 roles would hang on insertion order.
  refresh();
  DataWriterInfo* second = writer(2, 1);
  memcpy(second->description->typehash, kHashB, 16);
  // The line break inside the metastring is copied into the message as it is, without indentation.
  second->description->metastring = strdup("!a{(type=Shape,member=1)\ni(name=x)");
  refresh();
  EXPECT_EQ(cell(first->key, ENTITY_TREE_COL_STATUS), "Topic type mismatched!");
  EXPECT_EQ(cell(second->key, ENTITY_TREE_COL_STATUS), "Topic type mismatched!");
  // The new row is Entity1.
  const std::string expected = "Cannot pass type check\n  Entity1:\n    EntityId: " + key_text(second->key) +
                               "\n    typehash: " + kHashBText +
                               "\n    metastring: !a{(type=Shape,member=1)\ni(name=x)\n  Entity2:\n    EntityId: " +
                               key_text(first->key) + "\n    typehash: " + kHashAText + "\n    metastring: \n\n";
  EXPECT_EQ(message(first->status_message), expected);
  EXPECT_EQ(message(second->status_message), expected);
}

TEST_F(Diagnostics, SeveralConflictsAreAppendedInTheOrderFoundAndTheLastStatusStays) {
  add_participant(1);
  DataWriterInfo* w1 = writer(1, 1);
  refresh();
  add_participant(2);
  DataWriterInfo* w2 = writer(2, 1);
  memcpy(w2->description->typehash, kHashB, 16);
  refresh();  // w1 and w2 conflict on their type hashes
  // Drops the texts of the first conflict so that the exact comparisons below see just what the
  // reader causes. The pointers must be nulled too, or the next refresh would work on freed
  // memory.
  free(w1->status_message);
  free(w2->status_message);
  w1->status_message = w2->status_message = nullptr;

  add_participant(3);
  DataReaderInfo* r = reader(3, 1);  // RxO against both, type hash against w2
  refresh();
  EXPECT_EQ(cell(w1->key, ENTITY_TREE_COL_STATUS), "Topic type mismatched!");
  EXPECT_EQ(cell(w2->key, ENTITY_TREE_COL_STATUS), "Topic type mismatched!\nInconsistent topic!");
  // The cell is replaced by each conflict while the message grows: w1 gave one line and w2,
  // failing two checks, gave two. Appending would leave three lines here.
  EXPECT_EQ(cell(r->key, ENTITY_TREE_COL_STATUS), "Topic type mismatched!\nInconsistent topic!")
      << "the status text of the last conflict";
  const std::string with_w1 = reliability_text(w1->key, r->key) + "\n";
  const std::string mine = message(r->status_message);
  // Fatal on failure, because the substr below needs this prefix to be present.
  ASSERT_EQ(mine.compare(0, with_w1.size(), with_w1), 0) << mine;
  const std::string rest = mine.substr(with_w1.size());
  EXPECT_EQ(rest.rfind("Cannot pass type check\n", 0), 0u) << rest;
  EXPECT_NE(rest.find(reliability_text(w2->key, r->key) + "\n"), std::string::npos) << rest;
  // Each writer holds its own share, and the reader's message is the two shares joined.
  EXPECT_EQ(message(w1->status_message), with_w1);
  EXPECT_EQ(message(w2->status_message), rest);
}

TEST_F(Diagnostics, OnlyAlivePartnersOfOtherParticipantsOnTheSameTypeAndTopicAreCompared) {
  add_participant(1);
  add_participant(2);
  // Each writer misses being a partner in one respect. All are best-effort against a reliable
  // reader, so one compared by mistake would leave a message.
  DataWriterInfo* same_participant = writer(1, 1);
  DataWriterInfo* other_topic = writer(2, 2, "Circle");
  DataWriterInfo* gone = writer(2, 3);
  gone->alive = false;
  DataWriterInfo* other_type = writer(2, 4);
  free(other_type->description->type_name);
  // Begins with the reader's type name, so comparing prefixes alone would wrongly pair them.
  other_type->description->type_name = strdup("Shape2");
  refresh();
  DataReaderInfo* r = reader(1, 9);
  refresh();
  EXPECT_EQ(r->status_message, nullptr);
  for (DataWriterInfo* w : {same_participant, other_topic, gone, other_type}) {
    EXPECT_EQ(w->status_message, nullptr);
    EXPECT_EQ(cell(w->key, ENTITY_TREE_COL_STATUS), "<none>");
  }
  EXPECT_EQ(cell(r->key, ENTITY_TREE_COL_STATUS), "<none>");
}

TEST_F(Diagnostics, APartnerHiddenByTheFiltersIsStillCompared) {
  add_participant(1);
  add_participant(2);
  DataWriterInfo* hidden = writer(1, 1, "Square", 0x42);  // built-in by its kind byte
  refresh();
  // Guards the premise: the row is in the store, where cell() finds it, but not in the view.
  ASSERT_FALSE(shown(hidden->key));
  DataReaderInfo* r = reader(2, 1);
  refresh();
  EXPECT_EQ(cell(hidden->key, ENTITY_TREE_COL_STATUS), "Topic type mismatched!");
  EXPECT_EQ(message(r->status_message), reliability_text(hidden->key, r->key) + "\n");
}

TEST_F(Diagnostics, UnknownTypeHashesAndMatchingQosGiveNoConflict) {
  add_participant(1);
  add_participant(2);
  DataWriterInfo* w = writer(1, 1);
  memset(w->description->typehash, 0, 16);  // unknown
  // Offered now equals requested, which satisfies the rule and removes the conflict built into the
  // helpers. The hashes still differ, so silence shows that an unknown hash is not compared.
  w->description->qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
  DataReaderInfo* r = reader(2, 1);
  refresh();
  EXPECT_EQ(w->status_message, nullptr);
  EXPECT_EQ(r->status_message, nullptr);
  EXPECT_EQ(cell(r->key, ENTITY_TREE_COL_STATUS), "<none>");
}

// The EntityIds of the store's writer and reader rows, in the order a walk
// of the store meets them.
std::vector<std::string> child_ids_in_order(GtkTreeStore* store) {
  std::vector<std::string> ids;
  GtkTreeModel* model = GTK_TREE_MODEL(store);
  GtkTreeIter parent, child;
  for (bool p = gtk_tree_model_get_iter_first(model, &parent); p; p = gtk_tree_model_iter_next(model, &parent))
    for (bool c = gtk_tree_model_iter_children(model, &child, &parent); c;
         c = gtk_tree_model_iter_next(model, &child)) {
      gchar* id = nullptr;
      gtk_tree_model_get(model, &child, ENTITY_TREE_COL_ENTITY_ID, &id, -1);
      ids.emplace_back(id != nullptr ? id : "");
      g_free(id);
    }
  return ids;
}

// A topic of more rows than are compared one by one: the new row is
// compared with each kind of row once, and every partner of a kind that
// conflicts is still found, in the order of the tree, with the QoS its
// description holds at that refresh (not the one of an earlier refresh,
// also for rows that are not the first of their kind).
TEST_F(Diagnostics, OnATopicOfManyRowsEveryConflictingPartnerIsFoundInTreeOrder) {
  constexpr uint8_t kParticipants = 12;
  std::vector<DataReaderInfo*> readers;
  for (uint8_t p = 1; p <= kParticipants; ++p) {
    add_participant(p);
    writer(p, 1)->description->qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
    for (uint32_t e = 2; e <= 4; ++e) readers.push_back(reader(p, e));
  }
  for (size_t i : {1, 4, 13}) readers[i]->description->qos.reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
  readers[7]->alive = false;
  refresh();  // 48 rows, all of them matching

  // In tree order: readers as the store holds them.
  std::vector<DataReaderInfo*> in_order;
  for (const std::string& id : child_ids_in_order(store()))
    for (DataReaderInfo* r : readers)
      if (key_text(r->key) == id) in_order.push_back(r);
  ASSERT_EQ(in_order.size(), readers.size());
  // The second best-effort and the second reliable one change their QoS.
  int best_effort_seen = 0, reliable_seen = 0;
  for (DataReaderInfo* r : in_order) {
    auto& kind = r->description->qos.reliability.kind;
    if (kind == DDS::BEST_EFFORT_RELIABILITY_QOS && ++best_effort_seen == 2) {
      kind = DDS::RELIABLE_RELIABILITY_QOS;
    } else if (kind == DDS::RELIABLE_RELIABILITY_QOS && r->alive && ++reliable_seen == 2) {
      kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
    }
  }
  add_participant(kParticipants + 1);
  DataReaderInfo* own = reader(kParticipants + 1, 2);
  DataWriterInfo* best_effort = writer(kParticipants + 1, 1);
  refresh();

  // The readers a best-effort writer fails: alive, reliable now, of another
  // participant, in tree order.
  std::string expected;
  size_t failing = 0;
  for (DataReaderInfo* r : in_order) {
    const bool fails = r->alive && r->description->qos.reliability.kind == DDS::RELIABLE_RELIABILITY_QOS;
    SCOPED_TRACE(key_text(r->key));
    EXPECT_EQ(cell(r->key, ENTITY_TREE_COL_STATUS), fails ? "Topic type mismatched!" : "<none>");
    EXPECT_EQ(message(r->status_message), fails ? reliability_text(best_effort->key, r->key) + "\n" : "");
    if (fails) expected += reliability_text(best_effort->key, r->key) + "\n";
    failing += fails ? 1 : 0;
  }
  EXPECT_EQ(failing, readers.size() - 4);  // three best effort, one gone
  EXPECT_EQ(message(best_effort->status_message), expected);
  EXPECT_EQ(cell(best_effort->key, ENTITY_TREE_COL_STATUS), "Topic type mismatched!");
  EXPECT_EQ(own->status_message, nullptr) << "a row of its own participant";
}

}  // namespace
