// The detail panel's record: widget lookups, the capture subscriber, target
// switching and the one-second refresh.
#include "ui/detail/detail_info.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "app/logger.h"
#include "middleware/util.h"
#include "monitor/entity_key.h"
#include "monitor/ros_names.h"
#include "types/sequence.h"
#include "ui/detail/data_capture.h"
#include "ui/detail/detail_info_private.h"
#include "monitor/shown_text.h"

namespace {

// Longest metastring shown in the capture view; a longer one is cut there.
constexpr size_t kMetastringShown = 1 << 20;
// Longest topic or type name shown beside the GUID.
constexpr size_t kNameShown = 1024;

// Gives up on a half-built record and returns null for the caller to pass on. Only the record is
// freed, so this fits only while detail_info_create has not yet made the subscriber or connected
// the switch.
DetailInfo* fail(DetailInfo* info, const char* message) {
  ZLOG(DDS::LOG_LEVEL_ERROR, "%s", message);
  delete info;
  return nullptr;
}

// Partitions "" and "*": writers in the default partition and in every
// named one, which a description does not name. False when memory ran out.
bool set_capture_partitions(DDS::SubscriberQos* qos) {
  DDS::SubscriberQos previous{};  // takes the old list, released here
  // A plain struct copy, so both QoS share one list until the next line clears the pointer in qos.
  // Without that, finalizing previous would leave qos pointing at a released list.
  previous.partition = qos->partition;
  qos->partition.name = nullptr;
  DDS::SubscriberQos::finalize(&previous);
  // Zeroed memory keeps a half-filled list well defined: a failure further down returns with null
  // pointers in it, and the caller finalizes qos whether this succeeded or not.
  auto* names = static_cast<DDS::Sequence<char*>*>(calloc(1, sizeof(DDS::Sequence<char*>)));
  if (names == nullptr) return false;
  qos->partition.name = names;
  names->buffer = static_cast<char**>(calloc(2, sizeof(char*)));
  if (names->buffer == nullptr) return false;
  names->maximum = 2;
  names->length = 2;
  names->buffer[0] = DDS::string_duplicate("");
  names->buffer[1] = DDS::string_duplicate("*");
  return names->buffer[0] != nullptr && names->buffer[1] != nullptr;
}

// Null after a warning when the partitions or the subscriber cannot be made. The panel is still
// created then, and create_datareader refuses to start a capture without a subscriber.
DDS::Subscriber* create_capture_subscriber(DDS::DomainParticipant* participant) {
  DDS::SubscriberQos qos{};
  DDS::DomainParticipant::get_default_subscriber_qos(participant, &qos);
  DDS::Subscriber* subscriber = nullptr;
  if (set_capture_partitions(&qos)) subscriber = DDS::DomainParticipant::create_subscriber(participant, &qos, nullptr, 0);
  DDS::SubscriberQos::finalize(&qos);
  if (subscriber == nullptr) ZLOG(DDS::LOG_LEVEL_WARN, "DetailInfo Cannot create capture subscriber");
  return subscriber;
}

void set_capture_text(DetailInfo* info, const char* text) { gtk_text_buffer_set_text(info->capture_buffer, text, -1); }

// "GUID 01108326.7a913bee.43464c8b.00000203": the form other DDS tools
// print, so that the entity can be found in their output.
void set_guid_text(DetailInfo* info, const detail_info_target* target) {
  if (info->guid_label == nullptr) return;
  if (target == nullptr) {
    gtk_label_set_text(info->guid_label, "");
    return;
  }
  char guid[ENTITY_GUID_TEXT_LENGTH + 1];
  entity_key_guid_format(&target->entity_key, guid);
  gtk_label_set_text(info->guid_label, (std::string("GUID ") + guid).c_str());
}

// "Topic rt/chatter · Type std_msgs::msg::dds_::String_" for a writer or
// reader (ROS 2 names with "Show ROS 2 names"); hidden for a participant.
void set_names_text(DetailInfo* info, const detail_info_target* target) {
  if (info->names_label == nullptr) return;
  // A nonzero byte 12 of the key marks a writer or reader, zero a participant.
  // detail_info_set_target applies the same test to the capture box.
  const bool endpoint = target != nullptr && target->entity_key.value[12] != 0;
  gtk_widget_set_visible(GTK_WIDGET(info->names_label), endpoint);
  if (!endpoint) {
    gtk_label_set_text(info->names_label, "");
    return;
  }
  // A null name becomes an empty one, since std::string cannot be built from a null pointer.
  const std::string topic = target->topic_name != nullptr ? target->topic_name : "";
  const std::string type = target->type_name != nullptr ? target->type_name : "";
  std::string text = "Topic ";
  // The ROS form is made first and the result goes through shown_text_append, so the length limit
  // applies to the name as displayed.
  shown_text_append(text, (info->ros_names ? ros_topic_name(topic) : topic).c_str(), kNameShown);
  text += " \u00b7 Type ";
  shown_text_append(text, (info->ros_names ? ros_type_name(type) : type).c_str(), kNameShown);
  gtk_label_set_text(info->names_label, text.c_str());
}

}  // namespace

// Only the names line is rewritten; the tree and a running capture are left alone. Without a
// target the setting is kept for the next one, and set_names_text hides the line.
void detail_info_set_ros_names(DetailInfo* info, bool on) {
  if (info == nullptr || info->ros_names == on) return;
  info->ros_names = on;
  set_names_text(info, info->target);
}

// Widgets are looked up first, then the participant; the subscriber and the signal connection come
// last, so that no earlier failure has anything but the record to undo. The record takes no
// references of its own on the widgets, so they must outlive it.
DetailInfo* detail_info_create(GtkBuilder* builder) {
  auto* info = new (std::nothrow) DetailInfo{};
  if (info == nullptr) {
    ZLOG(DDS::LOG_LEVEL_FATAL, "DetailInfo Cannot allocate memory");
    return nullptr;
  }
  // A null builder makes each lookup null. The GTK_IS_ checks are false for null, so a missing id
  // and an object of the wrong type end the same way.
  auto object = [builder](const char* id) { return builder != nullptr ? gtk_builder_get_object(builder, id) : nullptr; };
  GObject* page = object("detail_info_box");
  if (!GTK_IS_WIDGET(page)) return fail(info, "DetailInfo Cannot get detail info page");
  info->page = GTK_WIDGET(page);
  GObject* tree = object("detail_info_tree");
  if (!GTK_IS_TREE_VIEW(tree)) return fail(info, "DetailInfo Cannot get detail info treeview object");
  info->tree_view = GTK_TREE_VIEW(tree);
  GObject* store = object("detail_info_tree_store");
  if (!GTK_IS_TREE_STORE(store)) return fail(info, "DetailInfo Cannot get detail info treeview store object");
  info->tree_store = GTK_TREE_STORE(store);
  GObject* status_view = object("status_info_textview");
  if (!GTK_IS_TEXT_VIEW(status_view)) return fail(info, "DetailInfo Cannot get status info textview object");
  info->status_buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(status_view));
  if (info->status_buffer == nullptr) return fail(info, "DetailInfo Cannot get status info buffer");
  GObject* capture_view = object("data_capture_textview");
  if (!GTK_IS_TEXT_VIEW(capture_view)) return fail(info, "DetailInfo Cannot get data capture textview object");
  GObject* capture_box = object("data_capture_box");
  if (!GTK_IS_WIDGET(capture_box)) return fail(info, "DetailInfo Cannot get data capture box object");
  info->capture_box = GTK_WIDGET(capture_box);
  info->capture_buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(capture_view));
  if (info->capture_buffer == nullptr) return fail(info, "DetailInfo Cannot get data capture buffer");
  GObject* capture_switch = object("data_capture_switch");
  if (!GTK_IS_SWITCH(capture_switch)) return fail(info, "DetailInfo Cannot get data capture switch object");
  info->capture_switch = GTK_SWITCH(capture_switch);
  GObject* guid_label = object("detail_guid_label");
  info->guid_label = GTK_IS_LABEL(guid_label) ? GTK_LABEL(guid_label) : nullptr;  // a line beside the panel's own
  GObject* names_label = object("detail_names_label");
  info->names_label = GTK_IS_LABEL(names_label) ? GTK_LABEL(names_label) : nullptr;
  DDS::DomainParticipantFactory* factory = DDS::DomainParticipantFactory::get_instance();
  // The participant is looked up by name, not created, so it must exist before the panel does. It
  // is only borrowed: detail_info_destroy deletes the subscriber made on it and leaves the
  // participant itself.
  info->participant =
      factory != nullptr ? DDS::DomainParticipantFactory::lookup_participant_by_name(factory, "zomlet") : nullptr;
  if (info->participant == nullptr) return fail(info, "DetailInfo Cannot get participant");

  info->subscriber = create_capture_subscriber(info->participant);
  // The handler receives info as its data, and detail_info_destroy disconnects by that same
  // pointer; changing one means changing the other.
  g_signal_connect_data(info->capture_switch, "state-set", G_CALLBACK(data_capture_switch_on_state_set), info,
                        nullptr, static_cast<GConnectFlags>(0));
  return info;
}

// The order matters. The switch is disconnected first, so that it cannot call the handler with a
// freed record. The target goes before the subscriber, because its capture reader was created
// there and DDS refuses to delete a subscriber that still has readers.
void detail_info_destroy(DetailInfo* info) {
  if (info == nullptr) return;
  g_signal_handlers_disconnect_by_data(info->capture_switch, info);
  detail_info_target_destroy(info->target);
  info->target = nullptr;
  if (info->participant != nullptr && info->subscriber != nullptr)
    DDS::DomainParticipant::delete_subscriber(info->participant, info->subscriber);
  delete info;
}

// Takes ownership of target on each path: it is stored in the record, or destroyed at once when
// there is no record or the same participant is already shown. A caller must not use the pointer
// afterwards unless it knows that it was stored. Null clears the panel and hides the page.
void detail_info_set_target(DetailInfo* info, detail_info_target* target) {
  if (info == nullptr) {
    detail_info_target_destroy(target);
    return;
  }
  if (info->target != nullptr) {
    // Selecting the participant already shown keeps the old target and its tree as they are. Both
    // byte 12 must be zero and all 16 key bytes equal; a writer or reader selected again is
    // rebuilt, and its capture starts anew.
    const bool same_participant = target != nullptr && info->target->entity_key.value[12] == 0 &&
                                  target->entity_key.value[12] == 0 &&
                                  memcmp(info->target->entity_key.value, target->entity_key.value, 16) == 0;
    if (same_participant) {
      detail_info_target_destroy(target);
      return;
    }
    detail_info_target_destroy(info->target);
  }
  info->target = target;

  // Emptied so that no row of the previous target remains. The periodic detail_info_update skips
  // this and works on the rows already there.
  gtk_tree_store_clear(info->tree_store);
  set_guid_text(info, target);
  set_names_text(info, target);
  if (target != nullptr) detail_info_tree_update(info->tree_store, target);
  // Comes after the tree is filled, since expanding affects only rows that exist at that moment.
  gtk_tree_view_expand_all(info->tree_view);
  set_capture_text(info, "");
  if (target == nullptr) {
    gtk_widget_set_visible(info->page, FALSE);
    return;
  }
  if (target->metastring != nullptr) {
    std::string line = "Metastring: ";
    shown_text_append(line, target->metastring, kMetastringShown);
    line += "\n";
    set_capture_text(info, line.c_str());
    // The switch keeps its state across targets and sends no signal here, so a capture left on has
    // to be started for the new target by hand. The metastring stays in the view until the first
    // sample replaces it. On failure reader is null and the text simply remains.
    if (gtk_switch_get_state(info->capture_switch)) target->reader = create_datareader(info, target);
  } else {
    // Without a metastring there is no type to read samples with, so no reader is made even when
    // the switch is on.
    set_capture_text(info, data_capture_no_metastring_text(target).c_str());
  }
  detail_info_update_status_message(info->status_buffer, target);
  // Participants have no topic to capture from, so the box is hidden for them.
  gtk_widget_set_visible(info->capture_box, target->entity_key.value[12] != 0);
  gtk_widget_set_visible(info->page, TRUE);
}

// Refreshes the tree and the status text of the current target and does nothing without one. The
// GUID, the names and the capture view are left out: the first two are set when the target or the
// name style changes, and rewriting the last would wipe the sample on display.
void detail_info_update(DetailInfo* info) {
  if (info == nullptr || info->target == nullptr) return;
  detail_info_tree_update(info->tree_store, info->target);
  detail_info_update_status_message(info->status_buffer, info->target);
}
