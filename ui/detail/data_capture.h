// Private to the detail panel, its tests and its benchmark: data capture.
//
// A capture reader is a dynamic-type reader on the selected entity's topic,
// created on the panel's capture subscriber. The middleware calls its
// listener some 20 times a second at most, gathering the arrivals between;
// each call takes every sample waiting and renders the one written last on
// a middleware thread into the reader's own render buffer, so that the cost
// of a fast stream follows what the view can show rather than what the
// writer sends. The text reaches the GTK thread through the reader's
// CaptureChannel, which holds at most one pending rendering (a newer one
// replaces it: the view shows only the latest sample) and at most one queued
// idle callback. Once its reader is deleted a channel is retired, and a
// rendering still queued on it is dropped when it reaches the GTK thread, so
// a capture never writes into the view of a later target.
#pragma once
#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/detail/detail_info.h"

// Bytes of one sample's rendering, terminator included.
constexpr size_t CAPTURE_RENDER_SIZE = 10240;

// Handler of the capture switch's "state-set"; `info` is the DetailInfo.
// False without one; otherwise sets the state, starts or stops capture for
// the current target and returns true.
gboolean data_capture_switch_on_state_set(GtkSwitch* capture_switch, gboolean state, gpointer info);
// Builds the dynamic type from the target's metastring (kept in the target),
// registers it, creates the topic and a capture reader with the target's
// reader QoS and the configured minimum separation, and gives the target a
// new channel. Null after logging the failing step. The target must hold no
// reader.
DDS::DataReader* create_datareader(DetailInfo* info, detail_info_target* target);
// Deletes the target's capture reader (waiting for a callback in flight) and
// retires its channel; nothing without one.
void data_capture_stop(detail_info_target* target);
// The capture reader's data-available listener (middleware thread).
void detail_info_on_data_available(DDS::DataReader* reader);
// Whether a sample stamped `a` was written before one stamped `b` by their
// source timestamps; an invalid timestamp counts as earlier than any valid
// one, and two invalid ones as written together.
bool data_capture_written_before(const DDS::Time_t& a, const DDS::Time_t& b);
// GTK idle callback: shows the channel's pending rendering unless the
// channel was retired, and drops the reference the queueing took. FALSE.
gboolean update_buffer(gpointer channel);

// Renderings handed to the GTK thread and not yet shown, over the process.
struct CaptureQueueStats {
  uint64_t queued;      // idle callbacks queued now
  uint64_t peak;        // most queued at once since the last reset
  uint64_t replaced;    // renderings replaced by a newer one before being shown
  uint64_t dropped;     // renderings that reached the GTK thread after their reader was gone
};
CaptureQueueStats data_capture_queue_stats();
void data_capture_queue_stats_reset();

// One sample's rendering as it reaches GTK: the renderer's closing line
// break dropped (a rendering cut at the buffer's end drops back to a
// character boundary instead), then bytes outside UTF-8 escaped as \xNN, at
// most CAPTURE_RENDER_SIZE - 1 bytes in all. `length` is what the renderer
// wrote into `rendering` (a buffer of at least length + 1 bytes, which this
// shortens in place).
//
// A rendering that filled the render buffer was cut: it is shortened to
// leave room for a last line saying so and at how many bytes, which stays
// within the same bound.
void data_capture_text(char* rendering, size_t length, std::string* out);

// What the capture view shows for a target without metastring: "Metastring
// is NULL", then on the next line why, when the middleware knows (the
// endpoint announced no type, or which construct could not be read).
std::string data_capture_no_metastring_text(const detail_info_target* target);
