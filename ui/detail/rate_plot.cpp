// The rate plot of the detail panel (rate_plot.h).
#include "ui/detail/rate_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "monitor/entity_key.h"

namespace {

// In pixels, as are the other sizes here; on_draw adds fixed room for the scale labels to this
// margin.
constexpr double kMargin = 6;
constexpr double kLegend = 16;  // the legend line above the plot
constexpr double kEventLane = 5;  // the height of a lane of event marks

// The colour named by the theme, or the fallback.
GdkRGBA theme_colour(GtkStyleContext* style, const char* name, const char* fallback) {
  // Themes need not define the name, so the fallback must be a colour gdk_rgba_parse accepts: it
  // is the last source of a value.
  GdkRGBA colour;
  if (!gtk_style_context_lookup_color(style, name, &colour)) gdk_rgba_parse(&colour, fallback);
  return colour;
}

// A round top of the scale: 1, 2 or 5 times a power of ten.
double scale_top(double largest) {
  // No traffic gives a top of 1, which avoids the logarithm of zero here and a division by zero in
  // draw_series.
  if (largest <= 0) return 1;
  // The power of ten at or below the value. For 300 it is 100; 100 and 200 are too small, so the
  // top is 500. For 700 the top is 1000.
  const double power = std::pow(10.0, std::floor(std::log10(largest)));
  for (double step : {1.0, 2.0, 5.0, 10.0})
    if (largest <= step * power) return step * power;
  // Reached only if rounding in the logarithm leaves power a little too small.
  return 10 * power;
}

// "1.2 k", "3.4 M": scale labels and legend figures.
void figure_text(double value, char* text, size_t size) {
  // For example 640 gives "640", 1500 gives "1.5 k" and 2400000 gives "2.4 M".
  if (value >= 1e6)
    snprintf(text, size, "%.1f M", value / 1e6);
  else if (value >= 1e3)
    snprintf(text, size, "%.1f k", value / 1e3);
  else
    snprintf(text, size, "%.0f", value);
}

// Draws one line through the points, oldest age to the left, scaled to its own top. The bytes line
// is thinner and dashed so that the two series differ by more than colour.
void draw_series(cairo_t* cr, const std::vector<RatePoint>& points, bool bytes, double top, int64_t now_ms,
                 int64_t window_ms, double x0, double y0, double width, double height, const GdkRGBA& colour) {
  gdk_cairo_set_source_rgba(cr, &colour);
  cairo_set_line_width(cr, bytes ? 1.5 : 2.0);
  if (bytes) {
    const double dashes[] = {4.0, 2.0};
    cairo_set_dash(cr, dashes, 2, 0);
  }
  bool started = false;
  for (const RatePoint& point : points) {
    // Age sets the position: a point of age 0 lies on the right edge, one as old as the window on
    // the left edge. With a window of 300000 ms, a point 75000 ms old lies at three quarters of
    // the width. Older points fall left of x0 and are cut by the caller's clip.
    const double x = x0 + width * (1.0 - static_cast<double>(now_ms - point.ms) / static_cast<double>(window_ms));
    const double value = bytes ? point.bytes : point.samples;
    // Cairo's y grows downwards, so the ratio is inverted; the cap at 1 keeps a value above top on
    // the upper edge.
    const double y = y0 + height * (1.0 - std::min(1.0, value / top));
    if (!started)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
    started = true;
  }
  if (points.size() == 1) cairo_rel_line_to(cr, 2, 0);  // one point: a dot
  cairo_stroke(cr);
  // Back to solid lines, as the dash pattern would otherwise apply to later strokes on this
  // context.
  cairo_set_dash(cr, nullptr, 0, 0);
}

// Returns the text's width.
double draw_text(cairo_t* cr, GtkWidget* widget, const char* text, double x, double y, bool right) {
  // The text takes the context's current source colour, so callers set that first. The y given is
  // the top of the text, and with right set, x is its right end.
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, text);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  cairo_move_to(cr, right ? x - width : x, y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  return width;
}

// The deadline-missed or incompatible-QoS events of each bucket: a mark
// of the bucket's width in a lane along the bottom of the plot, from
// lane_bottom up.
void draw_events(cairo_t* cr, const std::vector<RatePoint>& points, bool deadline, int64_t now_ms,
                 int64_t window_ms, int64_t bucket_ms, double x0, double width, double lane_bottom,
                 const GdkRGBA& colour) {
  // The bucket's share of the width, rounded up and at least 2 px so that a mark stays visible.
  // With 600 px, a 5000 ms bucket and a 300000 ms window it is 10 px.
  const double mark = std::max(2.0, std::ceil(width * static_cast<double>(bucket_ms) / static_cast<double>(window_ms)));
  gdk_cairo_set_source_rgba(cr, &colour);
  for (const RatePoint& point : points) {
    if ((deadline ? point.deadline_missed : point.incompatible_qos) == 0) continue;
    const double x = x0 + width * (1.0 - static_cast<double>(now_ms - point.ms) / static_cast<double>(window_ms));
    // The newest bucket may start too near the right edge for a whole mark, so its mark is moved
    // left to end at the edge.
    cairo_rectangle(cr, std::floor(std::min(x, x0 + width - mark)), lane_bottom - kEventLane, mark, kEventLane);
  }
  // One fill paints all the marks together, so overlapping ones do not darken a translucent
  // colour.
  cairo_fill(cr);
}

// "▮ deadline missed 3" after the legend at x, when count is not zero;
// returns where the next entry goes.
double draw_event_legend(cairo_t* cr, GtkWidget* widget, const char* name, uint32_t count, double x,
                         const GdkRGBA& colour, const GdkRGBA& text) {
  // Returning x unchanged leaves no gap, so the next entry takes this place.
  if (count == 0) return x;
  char entry[64];
  snprintf(entry, sizeof entry, "%s %u", name, count);
  gdk_cairo_set_source_rgba(cr, &colour);
  cairo_rectangle(cr, x, 4, kEventLane, 9);
  cairo_fill(cr);
  gdk_cairo_set_source_rgba(cr, &text);
  // The name starts 9 px after x, beyond the 5 px mark and a 4 px gap. A 100 px text at x 200
  // gives 200 + 9 + 100 + 16 = 325 for the next entry.
  return x + kEventLane + 4 + draw_text(cr, widget, entry, x + kEventLane + 4, 0, false) + 16;
}

// Paints from plot->points, which rate_plot_update filled, and never fetches points itself. The
// legend comes first, then grid and scales, then the clipped series and event marks.
gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  const auto* plot = static_cast<const RatePlot*>(data);
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  const double width = gtk_widget_get_allocated_width(widget);
  const double height = gtk_widget_get_allocated_height(widget);
  GdkRGBA text;
  gtk_style_context_get_color(style, gtk_style_context_get_state(style), &text);
  const GdkRGBA samples_colour = theme_colour(style, "theme_selected_bg_color", "#3584e4");
  const GdkRGBA bytes_colour = theme_colour(style, "warning_color", "#e5a50a");
  const GdkRGBA deadline_colour = theme_colour(style, "error_color", "#c01c28");
  const GdkRGBA& incompatible_colour = text;
  GdkRGBA grid = text;
  grid.alpha = 0.2;

  // Each series has its own scale, since bytes usually exceed samples by far and would flatten
  // them on a shared one.
  double samples_top = 0, bytes_top = 0;
  for (const RatePoint& point : plot->points) {
    samples_top = std::max(samples_top, static_cast<double>(point.samples));
    bytes_top = std::max(bytes_top, static_cast<double>(point.bytes));
  }
  samples_top = scale_top(samples_top);
  bytes_top = scale_top(bytes_top);

  // Legend: the latest figures.
  char legend[160];
  // The dashes stay in the legend when there are no points.
  char samples_now[24] = "-", bytes_now[24] = "-";
  if (!plot->points.empty()) {
    figure_text(plot->points.back().samples, samples_now, sizeof samples_now);
    figure_text(plot->points.back().bytes, bytes_now, sizeof bytes_now);
  }
  snprintf(legend, sizeof legend, "\u2014 samples/s %s    \u2012 \u2012 bytes/s %s", samples_now, bytes_now);
  gdk_cairo_set_source_rgba(cr, &text);
  double legend_x = kMargin + draw_text(cr, widget, legend, kMargin, 0, false) + 16;
  // The window's events, only when there were some.
  uint32_t deadline_missed = 0, incompatible_qos = 0;
  for (const RatePoint& point : plot->points) {
    deadline_missed += point.deadline_missed;
    incompatible_qos += point.incompatible_qos;
  }
  legend_x = draw_event_legend(cr, widget, "deadline missed", deadline_missed, legend_x, deadline_colour, text);
  draw_event_legend(cr, widget, "incompatible QoS", incompatible_qos, legend_x, incompatible_colour, text);

  char top_text[24];
  // The extra 44 and 52 px hold the scale labels at the sides, the 12 px the time labels below. In
  // a 400 by 120 area the plot spans x 50 to 342 and y 22 to 102.
  const double x0 = kMargin + 44, x1 = width - kMargin - 52;
  const double y0 = kLegend + kMargin, y1 = height - kMargin - 12;
  // An area up to 108 px wide or 40 px high has no room for a plot and shows the legend alone.
  if (x1 <= x0 || y1 <= y0) return FALSE;
  gdk_cairo_set_source_rgba(cr, &grid);
  cairo_set_line_width(cr, 1);
  for (int i = 0; i <= 4; ++i) {
    // Five lines, a quarter of the height apart. The half pixel centres a 1 px line on a pixel
    // row, so it is not blurred over two.
    const double y = std::round(y0 + (y1 - y0) * i / 4) + 0.5;
    cairo_move_to(cr, x0, y);
    cairo_line_to(cr, x1, y);
  }
  cairo_stroke(cr);
  gdk_cairo_set_source_rgba(cr, &samples_colour);
  figure_text(samples_top, top_text, sizeof top_text);
  draw_text(cr, widget, top_text, x0 - 4, y0 - 8, true);
  draw_text(cr, widget, "0", x0 - 4, y1 - 8, true);
  gdk_cairo_set_source_rgba(cr, &bytes_colour);
  figure_text(bytes_top, top_text, sizeof top_text);
  draw_text(cr, widget, top_text, x1 + 4, y0 - 8, false);
  gdk_cairo_set_source_rgba(cr, &text);
  draw_text(cr, widget, "-5 min", x0, y1 + 1, false);
  draw_text(cr, widget, "now", x1, y1 + 1, true);

  // This also guards the history calls below, which need a non-null pointer.
  if (plot->history == nullptr || plot->points.empty()) {
    draw_text(cr, widget, "no statistics yet", (x0 + x1) / 2 - 40, (y0 + y1) / 2 - 8, false);
    return FALSE;
  }
  // The time is read at each draw, not kept from the update, so a redraw between updates still
  // places the points by their present age.
  const int64_t now_ms = registry_now_ms();
  const int64_t window_ms = plot->history->window_ms();
  cairo_save(cr);
  // The 2 px above and below keep the full line width visible at the top of the scale and at zero.
  cairo_rectangle(cr, x0, y0 - 2, x1 - x0, y1 - y0 + 4);
  cairo_clip(cr);
  // Bytes go first so that the samples line lies on top where they cross.
  draw_series(cr, plot->points, true, bytes_top, now_ms, window_ms, x0, y0, x1 - x0, y1 - y0, bytes_colour);
  draw_series(cr, plot->points, false, samples_top, now_ms, window_ms, x0, y0, x1 - x0, y1 - y0, samples_colour);
  // Deadline-missed marks along the bottom, incompatible-QoS marks above them.
  const int64_t bucket_ms = plot->history->bucket_ms();
  draw_events(cr, plot->points, true, now_ms, window_ms, bucket_ms, x0, x1 - x0, std::floor(y1), deadline_colour);
  // One lane and a 1 px gap higher: with y1 at 100, deadline marks fill 95 to 100 and these 89 to
  // 94.
  draw_events(cr, plot->points, false, now_ms, window_ms, bucket_ms, x0, x1 - x0, std::floor(y1) - kEventLane - 1,
              incompatible_colour);
  cairo_restore(cr);
  return FALSE;
}

}  // namespace

RatePlot* rate_plot_create(GtkBuilder* builder, const RateHistory* history) {
  GObject* box = gtk_builder_get_object(builder, "rate_plot_box");
  GObject* area = gtk_builder_get_object(builder, "rate_plot");
  // The type checks also fail for null, so a missing object ends here too.
  if (!GTK_IS_WIDGET(box) || !GTK_IS_DRAWING_AREA(area)) return nullptr;
  auto* plot = new (std::nothrow) RatePlot;
  if (plot == nullptr) return nullptr;
  plot->box = GTK_WIDGET(box);
  plot->area = GTK_WIDGET(area);
  plot->history = history;
  // The handler keeps the raw plot pointer, so the plot must live until rate_plot_destroy
  // disconnects it.
  g_signal_connect(area, "draw", G_CALLBACK(on_draw), plot);
  gtk_widget_set_visible(plot->box, FALSE);
  return plot;
}

void rate_plot_destroy(RatePlot* plot) {
  if (plot == nullptr) return;
  // Must precede the delete, or a later draw would use freed memory. The area widget has to exist
  // still at this point.
  g_signal_handlers_disconnect_by_data(plot->area, plot);
  delete plot;
}

void rate_plot_set_target(RatePlot* plot, const DDS::EntityKey_t* key) {
  if (plot == nullptr) return;
  const EntityKind kind = key != nullptr ? entity_key_kind(key) : EntityKind::none;
  plot->has_target = kind == EntityKind::writer || kind == EntityKind::reader;
  // The key is copied, so the caller's need not outlive the call. Without a target the old key
  // stays but is not read, as has_target guards it.
  if (plot->has_target) plot->key = *key;
  gtk_widget_set_visible(plot->box, plot->has_target);
  // Called in both cases: it loads the new target's points at once, or drops those of the previous
  // one.
  rate_plot_update(plot);
}

void rate_plot_update(RatePlot* plot) {
  if (plot == nullptr) return;
  // Cleared before the early return, so no points of an earlier target are left behind.
  plot->points.clear();
  if (!plot->has_target || plot->history == nullptr) return;
  plot->points = plot->history->points(plot->key, registry_now_ms());
  // Only requests a redraw; on_draw runs later from the GTK main loop and reads the points stored
  // here.
  gtk_widget_queue_draw(plot->area);
}
