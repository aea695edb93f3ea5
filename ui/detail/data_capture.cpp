// Data capture: the capture switch, the capture reader and the road of one
// rendered sample from the reader's listener to the capture view.
#include "ui/detail/data_capture.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <mutex>
#include <new>

#include "app/config.h"
#include "app/logger.h"
#include "middleware/type_gaps.h"
#include "monitor/dynamic_support.h"
#include "monitor/shown_text.h"

// The road from one capture reader to the view. The target holds one
// reference, each queued update_buffer another.
struct CaptureChannel {
  std::atomic<int> references{1};
  GtkTextBuffer* buffer = nullptr;  // the capture view's; touched on the GTK thread while live
  bool live = true;                 // GTK thread only; false once the reader is deleted
  std::mutex lock;
  std::string pending;              // guarded by lock: the latest rendering not yet shown
  bool has_pending = false;         // guarded by lock
  bool queued = false;              // guarded by lock: an update_buffer is on its way
  // The listener's own (one callback at a time per reader).
  char render[CAPTURE_RENDER_SIZE];
  std::string text;
};

namespace {

// A stream of samples reaches the listener at most this often (a sample
// after a quiet moment at once): the view shows one sample at a time,
// faster than this nobody reads it, and each sample shown costs the GTK
// thread a new layout of the view.
constexpr DDS::Duration_t kPacing{0, 50000000};
// Takes of kTakeMax samples in one listener call: bounded, so that a flood
// does not hold the listener (and a reader deletion waiting for it) for
// long; what remains is delivered again at once.
constexpr int kTakesPerCall = 16;
constexpr int32_t kTakeMax = 8;

std::atomic<uint64_t> g_queued{0};
std::atomic<uint64_t> g_peak{0};
std::atomic<uint64_t> g_replaced{0};
std::atomic<uint64_t> g_dropped{0};

void channel_unref(CaptureChannel* channel) {
  if (channel->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete channel;
}

void note_queued() {
  const uint64_t now = g_queued.fetch_add(1, std::memory_order_relaxed) + 1;
  uint64_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

// Makes channel->text the pending rendering and queues update_buffer unless
// one is already on its way (it will show this newer text).
void publish(CaptureChannel* channel) {
  bool queue = false;
  {
    std::lock_guard<std::mutex> guard(channel->lock);
    if (channel->has_pending) g_replaced.fetch_add(1, std::memory_order_relaxed);
    channel->pending.swap(channel->text);
    channel->has_pending = true;
    queue = !channel->queued;
    channel->queued = true;
    if (queue) note_queued();
  }
  if (!queue) return;
  channel->references.fetch_add(1, std::memory_order_relaxed);
  gdk_threads_add_idle(update_buffer, channel);
}

// Length of the longest prefix of text[0, length) that does not end inside
// a UTF-8 sequence.
size_t character_boundary(const char* text, size_t length) {
  size_t start = length;
  for (size_t back = 0; back < 4 && start > 0; ++back) {
    const auto byte = static_cast<unsigned char>(text[start - 1]);
    start -= 1;
    if ((byte & 0xc0) != 0x80) {
      const size_t need = byte < 0x80 ? 1 : byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
      return start + need > length ? start : length;
    }
  }
  return length;  // only continuation bytes: nothing to complete, escaped later
}

bool shorter(const DDS::Duration_t& a, const DDS::Duration_t& b) {
  return a.sec < b.sec || (a.sec == b.sec && a.nanosec < b.nanosec);
}

// The configured separation; one longer than the reader's deadline would
// make the QoS inconsistent, so the deadline bounds it.
DDS::Duration_t minimum_separation(const DDS::DataReaderQos& qos) {
  const ZomletConfig* config = ZOMLET_CONFIG.load(std::memory_order_acquire);
  DDS::Duration_t separation{0, 0};
  if (config != nullptr)
    separation = {config->capture_minimum_separation.sec, config->capture_minimum_separation.nanosec};
  return shorter(qos.deadline.period, separation) ? qos.deadline.period : separation;
}

// Steps 1 to 4: the dynamic type support of the metastring; null after
// logging.
DDS::TypeSupport* capture_type_support(const char* metastring) {
  DynamicSupportFailure failure = DynamicSupportFailure::none;
  std::string error;
  DDS::TypeSupport* support = dynamic_type_support(metastring, &failure, &error);
  if (failure == DynamicSupportFailure::builder) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "DetailInfo Cannot create DynamicTypeBuilder");
    if (!error.empty()) ZLOG(DDS::LOG_LEVEL_DEBUG, "DetailInfo Metastring rejected: %s", error.c_str());
  } else if (failure == DynamicSupportFailure::type) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "DetailInfo Cannot build DynamicType");
  }
  return support;
}

DDS::Topic* capture_topic(DetailInfo* info, const detail_info_target* target) {
  if (DDS::DynamicTypeSupport::register_type(target->type_support, info->participant, target->type_name) !=
      DDS::RETCODE_OK) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "DetailInfo Cannot register type");
    return nullptr;
  }
  DDS::TopicQos topic_qos{};
  if (DDS::DomainParticipant::get_default_topic_qos(info->participant, &topic_qos) != DDS::RETCODE_OK) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "DetailInfo Cannot get default topic qos");
    DDS::TopicQos::finalize(&topic_qos);
    return nullptr;
  }
  DDS::Topic* topic = DDS::DomainParticipant::create_topic(info->participant, target->topic_name, target->type_name,
                                                           &topic_qos, nullptr, 0);
  DDS::TopicQos::finalize(&topic_qos);
  if (topic == nullptr) ZLOG(DDS::LOG_LEVEL_ERROR, "DetailInfo Cannot create topic");
  return topic;
}

// Of the first `count` samples taken, the one with data written last (the
// last taken of those written at once); -1 when none has data.
int32_t written_last(const DDS::DynamicDataSeq* data, const DDS::SampleInfoSeq* infos, int32_t count) {
  int32_t last = -1;
  for (int32_t i = 0; i < count; ++i) {
    if (DDS::DynamicDataSeq::get(data, i) == nullptr) continue;
    if (last < 0 || !data_capture_written_before(DDS::SampleInfoSeq::get(infos, i)->source_timestamp,
                                                 DDS::SampleInfoSeq::get(infos, last)->source_timestamp))
      last = i;
  }
  return last;
}

}  // namespace

void data_capture_text(char* rendering, size_t length, std::string* out) {
  length = std::min(length, CAPTURE_RENDER_SIZE - 1);
  // The renderer ends a sample with a line break unless the buffer ran out.
  const bool cut = length == CAPTURE_RENDER_SIZE - 1 && rendering[length - 1] != '\n';
  if (length > 0 && rendering[length - 1] == '\n')
    length -= 1;
  else
    length = character_boundary(rendering, length);
  rendering[length] = '\0';
  out->clear();
  if (!cut) {
    shown_text_append_rendering(*out, rendering, CAPTURE_RENDER_SIZE - 1);
    return;
  }
  static const char kMark[] = "\n[sample cut at %zu bytes: its text is longer than the %zu-byte render buffer]";
  char mark[128];
  // Room for the mark with the longest count the buffer allows.
  const int widest = std::snprintf(mark, sizeof mark, kMark, CAPTURE_RENDER_SIZE, CAPTURE_RENDER_SIZE);
  const size_t room = CAPTURE_RENDER_SIZE - 1 - static_cast<size_t>(widest);
  if (length > room) {
    length = character_boundary(rendering, room);
    rendering[length] = '\0';
  }
  shown_text_append_rendering(*out, rendering, room);
  std::snprintf(mark, sizeof mark, kMark, out->size(), CAPTURE_RENDER_SIZE);
  out->append(mark);
}

std::string data_capture_no_metastring_text(const detail_info_target* target) {
  std::string text = "Metastring is NULL";
  if (target == nullptr) return text;
  const std::string gap = DDS::type_description_gap(target->entity_key);
  if (!gap.empty()) {
    text += "\n";
    shown_text_append(text, gap.c_str(), 1024);
  }
  return text;
}

DDS::DataReader* create_datareader(DetailInfo* info, detail_info_target* target) {
  if (info == nullptr || target == nullptr || target->metastring == nullptr) return nullptr;
  DDS::TypeSupport* support = capture_type_support(target->metastring);
  if (support == nullptr) return nullptr;
  // The reader of an earlier activation is gone; its type support goes too
  // (a topic made with it takes the new one over at registration).
  if (target->type_support != nullptr) DDS::DynamicTypeSupport::delete_type_support(target->type_support);
  target->type_support = support;
  if (target->type_name == nullptr || target->topic_name == nullptr) return nullptr;

  DDS::Topic* topic = capture_topic(info, target);
  if (topic == nullptr) return nullptr;
  if (info->subscriber == nullptr) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "DetailInfo Cannot create capture reader: no capture subscriber");
    return nullptr;
  }
  DDS::DataReaderQos qos{};
  DDS::DataReaderQos::copy(&qos, &target->reader_qos);
  qos.time_based_filter.minimum_separation = minimum_separation(qos);
  DDS::DataReader* reader = DDS::Subscriber::create_datareader(info->subscriber, topic, &qos, nullptr, 0);
  DDS::DataReaderQos::finalize(&qos);
  if (reader == nullptr) {
    ZLOG(DDS::LOG_LEVEL_WARN, "DetailInfo Cannot create capture reader on %s", target->topic_name);
    return nullptr;
  }
  auto* channel = new (std::nothrow) CaptureChannel;
  if (channel == nullptr) {
    ZLOG(DDS::LOG_LEVEL_FATAL, "DetailInfo Cannot allocate memory");
    DDS::Subscriber::delete_datareader(info->subscriber, reader);
    return nullptr;
  }
  channel->buffer = info->capture_buffer;
  target->channel = channel;
  DDS::Entity::set_context(reader, 0, channel);
  DDS::DataReader::set_listener_pacing(reader, &kPacing);
  DDS::DataReaderListener listener{};
  listener.on_data_available = detail_info_on_data_available;
  DDS::DataReader::set_listener(reader, &listener, DDS::DATA_AVAILABLE_STATUS);
  return reader;
}

void data_capture_stop(detail_info_target* target) {
  if (target == nullptr) return;
  if (target->reader != nullptr && target->subscriber != nullptr)
    DDS::Subscriber::delete_datareader(target->subscriber, target->reader);
  target->reader = nullptr;
  if (target->channel != nullptr) {
    target->channel->live = false;
    channel_unref(target->channel);
    target->channel = nullptr;
  }
}

gboolean data_capture_switch_on_state_set(GtkSwitch* capture_switch, gboolean state, gpointer data) {
  auto* info = static_cast<DetailInfo*>(data);
  if (info == nullptr) return FALSE;
  gtk_switch_set_state(capture_switch, state);
  detail_info_target* target = info->target;
  if (target == nullptr) return TRUE;
  if (!state) {
    data_capture_stop(target);
  } else if (target->metastring == nullptr) {
    gtk_text_buffer_set_text(info->capture_buffer, data_capture_no_metastring_text(target).c_str(), -1);
  } else {
    data_capture_stop(target);
    target->reader = create_datareader(info, target);
  }
  return TRUE;
}

bool data_capture_written_before(const DDS::Time_t& a, const DDS::Time_t& b) {
  const auto valid = [](const DDS::Time_t& t) { return t.sec >= 0; };  // TIME_INVALID_SEC is -1
  if (!valid(b)) return false;
  if (!valid(a)) return true;
  return a.sec < b.sec || (a.sec == b.sec && a.nanosec < b.nanosec);
}

void detail_info_on_data_available(DDS::DataReader* reader) {
  auto* channel = static_cast<CaptureChannel*>(DDS::Entity::get_context(reader, 0));
  DDS::TypeSupport* support = DDS::DataReader::get_type_support(reader);
  if (support == nullptr) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "DetailInfo Cannot get TypeSupport");
    return;
  }
  DDS::DynamicDataSeq* data = DDS::DynamicDataSeq::create(kTakeMax);
  DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(kTakeMax);
  if (data == nullptr || infos == nullptr) {
    if (data != nullptr) DDS::DynamicDataSeq::destroy(data);
    if (infos != nullptr) DDS::SampleInfoSeq::destroy(infos);
    return;
  }
  const DDS::TypeMeta* meta = DDS::TypeSupport::get_type_meta(support);
  // Each rendering would replace the one before it: of the samples waiting
  // (paced, they may have gathered for a while, from every instance), only
  // the one written last is rendered, the last taken of those written at
  // once.
  bool rendered = false;
  DDS::Time_t rendered_stamp{DDS::TIME_INVALID_SEC, DDS::TIME_INVALID_NSEC};
  for (int round = 0; round < kTakesPerCall; ++round) {
    const bool taken = DDS::DynamicDataReader::take(reader, data, infos, kTakeMax, DDS::ANY_SAMPLE_STATE,
                                                    DDS::ANY_VIEW_STATE, DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK;
    const int32_t count = taken ? DDS::SampleInfoSeq::length(infos) : 0;
    const int32_t last = written_last(data, infos, count);
    const DDS::SampleInfo* info = last >= 0 ? DDS::SampleInfoSeq::get(infos, last) : nullptr;
    if (channel != nullptr && info != nullptr &&
        (!rendered || !data_capture_written_before(info->source_timestamp, rendered_stamp))) {
      const int32_t length = DDS::TypeMeta::dump_sample(meta, DDS::DynamicDataSeq::get(data, last), channel->render,
                                                        sizeof channel->render, 4);
      if (length >= 0) {
        data_capture_text(channel->render, static_cast<size_t>(length), &channel->text);
        rendered = true;
        rendered_stamp = info->source_timestamp;
      }
    }
    DDS::DynamicDataReader::return_loan(reader, data, infos);
    if (count < kTakeMax) break;
  }
  if (rendered) publish(channel);
  DDS::DynamicDataSeq::destroy(data);
  DDS::SampleInfoSeq::destroy(infos);
}

gboolean update_buffer(gpointer data) {
  auto* channel = static_cast<CaptureChannel*>(data);
  std::string shown;
  bool has_text = false;
  {
    std::lock_guard<std::mutex> guard(channel->lock);
    shown.swap(channel->pending);
    has_text = channel->has_pending;
    channel->has_pending = false;
    channel->queued = false;
    g_queued.fetch_sub(1, std::memory_order_relaxed);
  }
  if (has_text && channel->live)
    gtk_text_buffer_set_text(channel->buffer, shown.data(), static_cast<gint>(shown.size()));
  else if (has_text)
    g_dropped.fetch_add(1, std::memory_order_relaxed);
  channel_unref(channel);
  return FALSE;
}

CaptureQueueStats data_capture_queue_stats() {
  return {g_queued.load(), g_peak.load(), g_replaced.load(), g_dropped.load()};
}

void data_capture_queue_stats_reset() {
  g_peak.store(g_queued.load());
  g_replaced.store(0);
  g_dropped.store(0);
}
