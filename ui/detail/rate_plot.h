// "Rates, last 5 minutes" in the detail panel: the selected writer's sent or
// reader's received samples/s and bytes/s over the history's window, drawn
// with cairo in rate_plot (samples on the left scale, bytes on the right,
// the latest figures in the legend), with marks along the bottom where the
// statistics counted deadlines missed or incompatible QoS (the window's
// counts in the legend, only when not zero). The history
// (monitor/rate_history.h) keeps every endpoint's past, so a selection
// shows it at once. Hidden for participants and with no selection.
//
// GTK main thread only.
#pragma once
#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

#include "monitor/rate_history.h"

struct RatePlot {
  GtkWidget* box = nullptr;   // "rate_plot_box"
  GtkWidget* area = nullptr;  // "rate_plot"
  const RateHistory* history = nullptr;  // not owned
  bool has_target = false;
  DDS::EntityKey_t key{};
  std::vector<RatePoint> points;  // as last drawn
};

// Null when the window has no plot (the panel works without it).
RatePlot* rate_plot_create(GtkBuilder* builder, const RateHistory* history);
void rate_plot_destroy(RatePlot* plot);
// The entity now selected (a writer or reader key; another kind hides the
// plot); null clears it.
void rate_plot_set_target(RatePlot* plot, const DDS::EntityKey_t* key);
// Takes the target's points from the history and redraws.
void rate_plot_update(RatePlot* plot);
