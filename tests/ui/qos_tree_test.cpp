// The QoS view on the real window: the rows of each kind with their
// renderings, rebuilding only when the kind or the QoS changes, and a view
// whose model is not a tree store.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

#include "capture.h"
#include "gui_fixture.h"
#include "panel_support.h"
#include "ui/qos/qos_tree.h"
#include "monitor/qos_names.h"
#include "ui/target_kind.h"

namespace {

// Members are in sec, nanosec order. The view names each one separately: this value gives
// DURATION_INFINITE_SEC and DURATION_INFINITE_NSEC, while {2147483647, 7} in the reader test gives
// DURATION_INFINITE_SEC beside a plain 7.
constexpr DDS::Duration_t kInfinite{2147483647, 4294967295u};

// A key whose GUID prefix begins with Cyclone DDS's vendor id, as those of
// our layer's entities do: every policy of theirs is the entity's own.
DDS::EntityKey_t cyclone(DDS::EntityKey_t key) {
  // Only the first two octets change, so keys that differ later in the key still differ
  // afterwards. The parameter is a copy, and the caller's key stays as it was.
  key.value[0] = 0x01;
  key.value[1] = 0x10;
  return key;
}
// The same prefix with another implementation's vendor id (01.0f).
DDS::EntityKey_t other_vendor(DDS::EntityKey_t key) {
  key.value[0] = 0x01;
  key.value[1] = 0x0f;
  return key;
}

// Each test fills in a description, hands it to qos_tree_set_target and reads the result back from
// the live widget, as text from the model or as the expansion state of rows. Descriptions carry
// the Cyclone vendor id unless a test picks the other one, because with a foreign id some policies
// lose their value rows.
class QosTreeTest : public EntityTreeTest {
 protected:
  GtkTreeView* qos_view() { return ui_.qos_tree->view; }
  // Asked from the view on each call, so after a test swaps the model this returns the new one.
  // Keep the old pointer when the store is needed later.
  GtkTreeModel* qos_model() { return gtk_tree_view_get_model(qos_view()); }
  DDSMonitoring::DataWriterDescription* writer(uint32_t entity) {
    return writer_description(registry_.get(), cyclone(writer_key(1, entity)));
  }
  DDSMonitoring::DataReaderDescription* reader(uint32_t entity) {
    return reader_description(registry_.get(), cyclone(reader_key(1, entity)));
  }
  // A data-representation list of its own allocation, as a copy has.
  static void set_representations(DDS::DataRepresentationQosPolicy* policy, std::vector<int16_t> ids) {
    // Drops the list the policy may already hold, so a second call does not leak it. The buffer
    // goes first because it is reached through the sequence.
    if (policy->value != nullptr) {
      free(policy->value->buffer);
      free(policy->value);
    }
    // calloc leaves the members not set below at zero, and it pairs with the free calls above.
    auto* seq = static_cast<DDS::Sequence<int16_t>*>(calloc(1, sizeof(DDS::Sequence<int16_t>)));
    seq->buffer = static_cast<int16_t*>(calloc(ids.size(), sizeof(int16_t)));
    // Length and maximum count elements while the copy below counts bytes: {0, 2} gives a length
    // of 2 and copies 4 bytes.
    seq->length = seq->maximum = static_cast<uint32_t>(ids.size());
    memcpy(seq->buffer, ids.data(), ids.size() * sizeof(int16_t));
    policy->value = seq;
  }
};

// The values are picked so that a rendering rule meets its special value or a near miss of it: -1
// beside -2 for lengths, a valid kind beside an invalid one, the infinite duration beside large
// finite ones.
TEST_F(QosTreeTest, WriterRowsRenderEveryRuleInTableOrder) {
  auto* d = writer(1);
  DDS::DataWriterQos& q = d->qos;
  q.durability.kind = DDS::TRANSIENT_LOCAL_DURABILITY_QOS;
  q.deadline.period = kInfinite;
  q.latency_budget.duration = {0, 2147483647u};  // only 4294967295 is infinite nanoseconds
  // 9 names no liveliness kind. The row must stay and read Unknown rather than vanish or show the
  // number.
  q.liveliness.kind = static_cast<DDS::LivelinessQosPolicyKind>(9);
  q.liveliness.lease_duration = {1, 500};
  q.reliability.kind = static_cast<DDS::ReliabilityQosPolicyKind>(0);  // not a valid kind
  q.reliability.max_blocking_time = {0, 100000000};
  q.destination_order.kind = DDS::BY_SOURCE_TIMESTAMP_DESTINATION_ORDER_QOS;
  q.history = {DDS::KEEP_ALL_HISTORY_QOS, -1};
  // Only -1 becomes LENGTH_UNLIMITED. The -2 next to it must come out as a plain number, so a test
  // for "negative" would fail here.
  q.resource_limits = {-1, -2, 7};
  q.transport_priority.value = -5;
  // Rendered as signed, unlike ownership_strength further down, where -1 comes out as an unsigned
  // number.
  q.lifespan.duration = {3, 0};
  memset(q.user_data.value, 'a', sizeof q.user_data.value);  // no zero: all 256 and nothing beyond
  // Larger than the 256 octets of the array. The value row stops at the end of the array while the
  // size row still shows 300 as given.
  q.user_data.size = 300;
  q.ownership.kind = DDS::EXCLUSIVE_OWNERSHIP_QOS;
  // The strength is shown as an unsigned 32-bit number, so -1 reads 4294967295, which is 2^32 - 1.
  q.ownership_strength.value = -1;
  // memset stores the octet 2 as it is, where an assignment could turn it into 1. A rendering that
  // compares with 1 would print false.
  memset(&q.writer_data_lifecycle.autodispose_unregistered_instances, 2, 1);  // any octet but zero
  qos_tree_set_target(ui_.qos_tree, TARGET_KIND_WRITER, d);

  // Comparing the whole dump fixes the order of the rows and also rules out extra ones, which
  // looking up single values would not.
  EXPECT_EQ(tree_dump(qos_model()),
            "durability\n  kind = TRANSIENT_LOCAL\n"
            "deadline\n  period\n    sec = DURATION_INFINITE_SEC\n    nanosec = DURATION_INFINITE_NSEC\n"
            "latency_budget\n  duration\n    sec = 0\n    nanosec = 2147483647\n"
            "liveliness\n  kind = Unknown\n  lease_duration\n    sec = 1\n    nanosec = 500\n"
            "reliability\n  kind = Unknown\n  max_blocking_time\n    sec = 0\n    nanosec = 100000000\n"
            "destination_order\n  kind = BY_SOURCE_TIMESTAMP\n"
            "history\n  kind = KEEP_ALL\n  depth = LENGTH_UNLIMITED\n"
            "resource_limits\n  max_samples = LENGTH_UNLIMITED\n  max_instances = -2\n"
            "  max_samples_per_instance = 7\n"
            "transport_priority\n  value = -5\n"
            "lifespan\n  duration\n    sec = 3\n    nanosec = 0\n"
            "user_data\n  value = " + std::string(256, 'a') + "\n  size = 300\n"
            "ownership\n  kind = EXCLUSIVE\n"
            "ownership_strength\n  value = 4294967295\n"
            "writer_data_lifecycle\n  autodispose_unregistered_instances = true\n");
  EXPECT_TRUE(tree_expanded(qos_view(), {"deadline", "period"})) << "rebuilt fully expanded";
  // The view keeps the very pointer it was given and makes no copy of its own.
  EXPECT_EQ(ui_.qos_tree->target, d);
}

// Latency budget and destination order are left unset on purpose: their rows must appear all the
// same, with 0 and 0 for the duration and BY_RECEPTION_TIMESTAMP for the zero kind.
TEST_F(QosTreeTest, ReaderRowsRenderEveryRuleInTableOrder) {
  auto* d = reader(1);
  DDS::DataReaderQos& q = d->qos;
  q.durability.kind = DDS::PERSISTENT_DURABILITY_QOS;
  q.deadline.period = {5, 0};
  q.liveliness.kind = DDS::MANUAL_BY_TOPIC_LIVELINESS_QOS;
  // Only the seconds are at their limit. The nanoseconds must still read 7, which shows that the
  // two halves are not judged as one infinite duration.
  q.liveliness.lease_duration = {2147483647, 7};
  q.reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
  q.history = {DDS::KEEP_LAST_HISTORY_QOS, -2};  // only -1 is unlimited
  q.resource_limits = {1, 2, 3};
  q.user_data.value[1] = 'x';  // the first octet is zero: an empty text, whatever the size says
  q.user_data.size = 5;
  q.ownership.kind = static_cast<DDS::OwnershipQosPolicyKind>(2);
  q.time_based_filter.minimum_separation = {0, 250};
  q.reader_data_lifecycle.autopurge_nowriter_samples_delay = kInfinite;
  q.reader_data_lifecycle.autopurge_disposed_samples_delay = {1, 2};
  q.type_consistency.kind = DDS::ALLOW_TYPE_COERCION;
  // Of the five flags in row order the first, third and fifth are set, giving true, false, true,
  // false, true. Reading a neighbour's flag by mistake therefore changes the dump.
  q.type_consistency.ignore_sequence_bounds = true;
  q.type_consistency.ignore_member_names = true;
  q.type_consistency.force_type_validation = true;
  qos_tree_set_target(ui_.qos_tree, TARGET_KIND_READER, d);

  EXPECT_EQ(tree_dump(qos_model()),
            "durability\n  kind = PERSISTENT\n"
            "deadline\n  period\n    sec = 5\n    nanosec = 0\n"
            "latency_budget\n  duration\n    sec = 0\n    nanosec = 0\n"
            "liveliness\n  kind = MANUAL_BY_TOPIC\n  lease_duration\n    sec = DURATION_INFINITE_SEC\n"
            "    nanosec = 7\n"
            "reliability\n  kind = BEST_EFFORT\n  max_blocking_time\n    sec = 0\n    nanosec = 0\n"
            "destination_order\n  kind = BY_RECEPTION_TIMESTAMP\n"
            "history\n  kind = KEEP_LAST\n  depth = -2\n"
            "resource_limits\n  max_samples = 1\n  max_instances = 2\n  max_samples_per_instance = 3\n"
            "user_data\n  value = \n  size = 5\n"
            "ownership\n  kind = Unknown\n"
            "time_based_filter\n  minimum_separation\n    sec = 0\n    nanosec = 250\n"
            "reader_data_lifecycle\n"
            "  autopurge_nowriter_samples_delay\n    sec = DURATION_INFINITE_SEC\n"
            "    nanosec = DURATION_INFINITE_NSEC\n"
            "  autopurge_disposed_samples_delay\n    sec = 1\n    nanosec = 2\n"
            "type_consistency\n  kind = ALLOW_TYPE_COERCION\n  ignore_sequence_bounds = true\n"
            "  ignore_string_bounds = false\n  ignore_member_names = true\n  prevent_type_widening = false\n"
            "  force_type_validation = true\n");
}

TEST_F(QosTreeTest, ParticipantHasExactlySixRows) {
  auto* d = participant_description(registry_.get(), cyclone(participant_key(1)), "name=talker;namespace=/;");
  qos_tree_set_target(ui_.qos_tree, TARGET_KIND_PARTICIPANT, d);
  // The size is the length of the text without a closing zero: "name=talker;" and "namespace=/;"
  // have 12 characters each, 24 together.
  EXPECT_EQ(tree_dump(qos_model()),
            "user_data\n  value = name=talker;namespace=/;\n  size = 24\n"
            "entity_factory\n  autoenabled_created_entities = false\n");
}

// Another implementation's discovery data does not carry history, resource
// limits, transport priority, the lifecycles or the entity factory: the
// values there are our DDS's defaults, and the view says so.
TEST_F(QosTreeTest, PoliciesAnotherImplementationDoesNotAnnounceSaySo) {
  auto* w = writer_description(registry_.get(), other_vendor(writer_key(1, 1)));
  // A non-zero kind, so that the RELIABLE expected below can only come from the description and
  // not from a zeroed default.
  w->qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
  qos_tree_set_target(ui_.qos_tree, TARGET_KIND_WRITER, w);
  // The notice stands in the value cell of the policy's own row, which is why the path has a
  // single step.
  for (const char* policy : {"history", "resource_limits", "transport_priority", "writer_data_lifecycle"})
    EXPECT_EQ(tree_value(qos_model(), {policy}), QOS_NOT_ANNOUNCED) << policy;
  EXPECT_EQ(tree_value(qos_model(), {"reliability", "kind"}), "RELIABLE") << "discovery carries it";

  qos_tree_set_target(ui_.qos_tree, TARGET_KIND_READER, reader_description(registry_.get(), other_vendor(reader_key(1, 2))));
  EXPECT_EQ(tree_value(qos_model(), {"reader_data_lifecycle"}), QOS_NOT_ANNOUNCED);
  // A zero that was announced is shown as a value. The notice depends on the policy and the
  // vendor, not on the value being zero.
  EXPECT_EQ(tree_value(qos_model(), {"time_based_filter", "minimum_separation", "sec"}), "0");

  qos_tree_set_target(ui_.qos_tree, TARGET_KIND_PARTICIPANT,
                      participant_description(registry_.get(), other_vendor(participant_key(1))));
  EXPECT_EQ(tree_value(qos_model(), {"entity_factory"}), QOS_NOT_ANNOUNCED);
}

TEST_F(QosTreeTest, UserDataThatIsNotUtf8ReachesTheStoreEscaped) {
  // G_DEBUG=fatal-warnings: raw bytes in a cell would abort the test.
  auto* d = participant_description(registry_.get(), cyclone(participant_key(1)), "ok\xff\xc3(\\");
  qos_tree_set_target(ui_.qos_tree, TARGET_KIND_PARTICIPANT, d);
  // 0xff never occurs in UTF-8, and 0xc3 needs a continuation octet after it, which "(" is not, so
  // both are escaped and "(" stays. The backslash is valid text but becomes \x5c, so that a
  // literal backslash cannot be mistaken for the start of an escape.
  EXPECT_EQ(tree_value(qos_model(), {"user_data", "value"}), "ok\\xff\\xc3(\\x5c");
  // Filling the store does not draw anything. Showing the window and running the pending events
  // makes GTK lay out the cells, where text that is not UTF-8 would raise its warning.
  gtk_widget_show_all(GTK_WIDGET(gtk_builder_get_object(ui_.builder, "window")));
  pump_pending();
}

TEST_F(QosTreeTest, EqualQosOfAnotherWriterLeavesTheTreeUntouched) {
  auto* first = writer(1);
  first->qos.history = {DDS::KEEP_LAST_HISTORY_QOS, 4};
  set_representations(&first->qos.data_representation, {0, 2});
  qos_tree_set_target(ui_.qos_tree, TARGET_KIND_WRITER, first);
  // The collapsed row is the probe for this test: a rebuild expands everything, so a row that
  // stays collapsed proves that the tree was left alone.
  tree_collapse(qos_view(), {"history"});
  // Without this check a collapse that had no effect would go unnoticed until the expectations
  // below.
  ASSERT_FALSE(tree_expanded(qos_view(), {"history"}));

  // Same values, other key and topic, and a representation list of its own
  // allocation: equal through the type, unequal as raw memory.
  auto* second = writer_description(registry_.get(), cyclone(writer_key(2, 9)), "Circle", "Other");
  second->qos.history = {DDS::KEEP_LAST_HISTORY_QOS, 4};
  set_representations(&second->qos.data_representation, {0, 2});
  qos_tree_set_target(ui_.qos_tree, TARGET_KIND_WRITER, second);
  EXPECT_FALSE(tree_expanded(qos_view(), {"history"})) << "an equal QoS must not rebuild";
  EXPECT_EQ(ui_.qos_tree->target, second) << "the new copy is held all the same";

  // A difference only in a policy the view does not show still counts.
  auto* third = writer(3);
  // The history equals the second writer's, which leaves the representation list, {2} against {0,
  // 2}, as the only difference in QoS.
  third->qos.history = {DDS::KEEP_LAST_HISTORY_QOS, 4};
  set_representations(&third->qos.data_representation, {2});
  qos_tree_set_target(ui_.qos_tree, TARGET_KIND_WRITER, third);
  EXPECT_TRUE(tree_expanded(qos_view(), {"history"})) << "a different QoS rebuilds, expanded";

  // The rebuild has expanded the row, so it is collapsed again before the next comparison.
  tree_collapse(qos_view(), {"history"});
  auto* fourth = writer(4);
  fourth->qos.history = {DDS::KEEP_LAST_HISTORY_QOS, 5};
  // The same list as the third writer's, so this time only the depth differs, 5 against 4.
  set_representations(&fourth->qos.data_representation, {2});
  qos_tree_set_target(ui_.qos_tree, TARGET_KIND_WRITER, fourth);
  EXPECT_TRUE(tree_expanded(qos_view(), {"history"}));
  EXPECT_EQ(tree_value(qos_model(), {"history", "depth"}), "5");
}

TEST_F(QosTreeTest, AChangeOfKindAlwaysRebuildsFullyExpanded) {
  qos_tree_set_target(ui_.qos_tree, TARGET_KIND_WRITER, writer(1));
  // A row that both kinds have is collapsed. If the two QoS were compared without regard to the
  // kind, it could stay collapsed.
  tree_collapse(qos_view(), {"deadline"});
  // A reader whose zeroed QoS matches the writer's member for member in the
  // policies both have.
  qos_tree_set_target(ui_.qos_tree, TARGET_KIND_READER, reader(1));
  EXPECT_EQ(tree_value(qos_model(), {"type_consistency", "kind"}), "DISALLOW_TYPE_COERCION");
  // "<no row>" is what tree_value gives for a path that does not exist. Here it shows that the
  // writer's rows were removed and not merely added to.
  EXPECT_EQ(tree_value(qos_model(), {"transport_priority", "value"}), "<no row>");
  EXPECT_TRUE(tree_expanded(qos_view(), {"deadline"}));
  EXPECT_TRUE(tree_expanded(qos_view(), {"deadline", "period"}));

  qos_tree_set_target(ui_.qos_tree, TARGET_KIND_PARTICIPANT, participant_description(registry_.get(), cyclone(participant_key(1))));
  EXPECT_EQ(tree_value(qos_model(), {"deadline"}), "<no row>");
  EXPECT_TRUE(tree_expanded(qos_view(), {"entity_factory"}));
  EXPECT_EQ(ui_.qos_tree->kind, TARGET_KIND_PARTICIPANT);
}

TEST_F(QosTreeTest, AViewWithoutATreeStoreSaysSoOnStandardError) {
  qos_tree_set_target(ui_.qos_tree, TARGET_KIND_PARTICIPANT, participant_description(registry_.get(), cyclone(participant_key(1))));
  GtkTreeModel* store = qos_model();
  // The view gives up its reference when its model is replaced. This one keeps the store alive
  // until it is put back at the end.
  g_object_ref(store);
  // A list store is a GtkTreeModel too, so the view accepts it, but it is no GtkTreeStore. That is
  // the case under test.
  GtkListStore* list = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
  gtk_tree_view_set_model(qos_view(), GTK_TREE_MODEL(list));

  // Capturing starts after the model swap, so the text compared below comes from
  // qos_tree_set_target alone.
  StreamCapture err(2);
  qos_tree_set_target(ui_.qos_tree, TARGET_KIND_WRITER, writer(1));
  EXPECT_EQ(err.stop(), "store is NULL\n");
  // With a null parent this counts the top-level rows: nothing was written into the foreign model.
  EXPECT_EQ(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(list), nullptr), 0);
  EXPECT_EQ(ui_.qos_tree->kind, TARGET_KIND_WRITER) << "the copy is held even so";

  // The model goes back before the references are dropped. From here qos_model() returns the
  // original store again.
  gtk_tree_view_set_model(qos_view(), store);
  g_object_unref(store);
  g_object_unref(list);
  // The row is the participant's from the first call. The failed call in between neither cleared
  // nor refilled the store it could not reach.
  EXPECT_EQ(tree_value(qos_model(), {"user_data", "size"}), "0") << "the store kept its rows";
}

TEST_F(QosTreeTest, CreationNeedsTheQosTreeView) {
  GtkBuilder* empty = gtk_builder_new();
  // A builder without objects makes creation return null and log one message, which is the last
  // one in the log.
  EXPECT_EQ(qos_tree_info_create(empty), nullptr);
  g_object_unref(empty);
  EXPECT_EQ(log_.messages().back(), "QosTree Cannot get qos treeview from builder");

  QosTree* tree = qos_tree_info_create(ui_.builder);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->kind, TARGET_KIND_NONE);
  EXPECT_EQ(tree->target, nullptr);
  // Destroying must cope with a view that never had a target, as its target is still null here.
  qos_tree_info_destroy(tree);
  qos_tree_set_target(nullptr, TARGET_KIND_WRITER, nullptr);  // a null view does nothing
}

}  // namespace
