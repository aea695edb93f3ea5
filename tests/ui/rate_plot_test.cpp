// The detail panel's rate plot: the selected writer's or reader's past at
// once, hidden for a participant, drawn from the history.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gui_fixture.h"
#include "support/dds_env.h"
#include "monitor/entity_key.h"
#include "monitor/rate_history.h"
#include "ui/detail/rate_plot.h"
#include "ui/target_kind.h"

namespace {

using RatePlotTest = EntityTreeTest;

// The pixels of a drawing of the plot's area on white, as 0xRRGGBB.
std::vector<uint32_t> drawn(GtkWidget* area) {
  // The size is the one GTK has allocated, so the area must be laid out first; the tests call
  // plot_shown before drawing.
  const int width = gtk_widget_get_allocated_width(area), height = gtk_widget_get_allocated_height(area);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  // A new image surface starts as zeros, which is black in this format, so white is painted first
  // to give the drawing a known background.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  gtk_widget_draw(area, cr);
  cairo_destroy(cr);
  // Cairo may hold back drawing, so the surface is flushed before its memory is read directly.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // A row can be padded beyond width * 4 bytes, so rows are stepped by the stride and only pixels
  // within a row by 4.
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Each pixel is a 32-bit value in native byte order whose top byte is unused. Copying it
      // whole gives 0xRRGGBB on either endianness, and the mask drops the undefined byte.
      uint32_t pixel = 0;
      memcpy(&pixel, data + y * stride + x * 4, 4);
      pixels.push_back(pixel & 0xffffffu);
    }
  cairo_surface_destroy(surface);
  return pixels;
}

// Distinct colours in a drawing of the plot's area.
int colours_drawn(GtkWidget* area) {
  // The list stops growing at 64 colours, which bounds the linear search for each pixel. The
  // result is therefore exact only below 64, enough for a check such as "more than 3".
  std::vector<uint32_t> seen;
  for (uint32_t pixel : drawn(area))
    if (std::find(seen.begin(), seen.end(), pixel) == seen.end() && seen.size() < 64) seen.push_back(pixel);
  return static_cast<int>(seen.size());
}

// The pixels of a drawing in colour (opaque, each channel within 2).
int pixels_of(GtkWidget* area, const GdkRGBA& colour) {
  // A channel of 0.8 becomes 204 (204.5 cut down), so values from 202 to 206 count. Blended edge
  // pixels mostly fall outside this range, so mainly solid areas are counted.
  const auto near = [](uint32_t channel, double wanted) {
    return std::abs(static_cast<int>(channel) - static_cast<int>(wanted * 255 + 0.5)) <= 2;
  };
  int count = 0;
  for (uint32_t pixel : drawn(area))
    if (near(pixel >> 16, colour.red) && near((pixel >> 8) & 0xffu, colour.green) && near(pixel & 0xffu, colour.blue))
      ++count;
  return count;
}

// Shows the Details page and waits until the plot is laid out and mapped.
bool plot_shown(zomlet_ui* ui) {
  // The page is found from its box and the notebook that holds it, so the test does not depend on
  // the order of the tabs.
  GtkWidget* page = GTK_WIDGET(gtk_builder_get_object(ui->builder, "detail_info_box"));
  GtkNotebook* notebook = GTK_NOTEBOOK(gtk_widget_get_parent(page));
  gtk_notebook_set_current_page(notebook, gtk_notebook_page_num(notebook, page));
  // Layout and mapping happen in the main loop, so each check first runs all iterations that are
  // ready, without blocking. The width above 100 rules out a widget that has not yet been given
  // its real size.
  return zomlet_test::wait_until([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return gtk_widget_is_drawable(ui->rate_plot->area) && gtk_widget_get_allocated_width(ui->rate_plot->area) > 100;
  });
}

TEST_F(RatePlotTest, ASelectedEndpointShowsItsPastAtOnceAndAParticipantNone) {
  ASSERT_NE(ui_.rate_plot, nullptr);
  DomainParticipantInfo* participant = add_participant(1, "name=talker");
  DataWriterInfo* writer = add_writer(1, 1);
  // Over a period of 1 s the changes are 4 samples and 40 bytes, which are the rates expected of
  // the point below; the totals 10 and 100 do not enter it.
  set_statistics(writer, 1, 10, 4, 100, 40);
  // Recorded before anyone looks: the history is kept for every endpoint.
  zomlet_ui_record_rates(&ui_);
  refresh();
  EXPECT_FALSE(gtk_widget_get_visible(ui_.rate_plot->box)) << "nothing selected";
  // No refresh runs between this selection and the checks after it, so selecting the writer must
  // itself show the plot and fill its points from the history.
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, writer);
  EXPECT_TRUE(gtk_widget_get_visible(ui_.rate_plot->box));
  ASSERT_EQ(ui_.rate_plot->points.size(), 1u) << "its past at once";
  EXPECT_FLOAT_EQ(ui_.rate_plot->points[0].samples, 4.0f);
  EXPECT_FLOAT_EQ(ui_.rate_plot->points[0].bytes, 40.0f);
  ASSERT_TRUE(plot_shown(&ui_));
  EXPECT_GT(colours_drawn(ui_.rate_plot->area), 3) << "scales, legend and the series are drawn";

  zomlet_ui_set_target(&ui_, TARGET_KIND_PARTICIPANT, participant);
  EXPECT_FALSE(gtk_widget_get_visible(ui_.rate_plot->box));
}

// Deadline-missed marks (and their legend entry) in the theme's error
// colour, incompatible-QoS marks in its text colour, only when counted.
TEST_F(RatePlotTest, DeadlinesMissedAndIncompatibleQosAreMarkedOnlyWhenCounted) {
  struct Case {
    const char* what;
    int32_t deadline_missed, incompatible_qos;
  };
  // The case without marks has to stay first: its count of text-coloured pixels is the baseline
  // for the later ones.
  const Case cases[] = {
      {"none: no marks, no legend entries", 0, 0},
      {"deadlines missed only", 3, 0},
      {"incompatible QoS only", 0, 2},
      {"both, in lanes of their own", 5, 1},
  };
  add_participant(1);
  GtkStyleContext* style = nullptr;
  GdkRGBA error, text;
  int text_without = -1;
  uint32_t entity = 1;
  for (const Case& c : cases) {
    // Each case gets a writer of its own, with a new entity number, so its history holds just the
    // one point recorded in this pass.
    DataWriterInfo* writer = add_writer(1, entity++);
    set_statistics(writer, 1, 10, 4, 100, 40);
    {
      // The counts are set after set_statistics, which replaces the record's statistics, and
      // before the rates are recorded, which is when they enter the history.
      MonitorLockGuard guard(&registry_->statistics_lock);
      writer->statistics->offered_deadline_missed_status.total_count_change = c.deadline_missed;
      writer->statistics->offered_incompatible_qos_status.total_count_change = c.incompatible_qos;
    }
    zomlet_ui_record_rates(&ui_);
    refresh();
    zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, writer);
    ASSERT_TRUE(plot_shown(&ui_));
    ASSERT_EQ(ui_.rate_plot->points.size(), 1u) << c.what;
    EXPECT_EQ(ui_.rate_plot->points[0].deadline_missed, c.deadline_missed);
    EXPECT_EQ(ui_.rate_plot->points[0].incompatible_qos, c.incompatible_qos);
    // The theme's colours are looked up once, after the plot is first shown, and reused for all
    // cases.
    if (style == nullptr) {
      style = gtk_widget_get_style_context(ui_.rate_plot->area);
      ASSERT_TRUE(gtk_style_context_lookup_color(style, "error_color", &error));
      gtk_style_context_get_color(style, gtk_style_context_get_state(style), &text);
    }
    const int errors = pixels_of(ui_.rate_plot->area, error);
    const int texts = pixels_of(ui_.rate_plot->area, text);
    if (c.deadline_missed == 0) {
      EXPECT_EQ(errors, 0) << c.what;
    } else {
      EXPECT_GT(errors, 20) << c.what << ": the mark and the legend's";
    }
    // Taken in the first case only; it stays -1 until then.
    if (c.deadline_missed == 0 && c.incompatible_qos == 0) text_without = texts;
    if (c.incompatible_qos != 0) {
      // Compared with the baseline and not with zero, because the plot may use the text colour for
      // other things than these marks.
      EXPECT_GT(texts, text_without + 20) << c.what << ": the mark and the legend entry";
    }
  }
}

// The window's refresh records every writer's and reader's statistics as a
// walk of the whole registry does, those of endpoints the entity tree shows
// no row for included (no description yet, no participant record), and
// none of those that are not current.
TEST_F(RatePlotTest, TheRefreshRecordsWhatAWalkOfTheRegistryRecords) {
  // Six endpoints are set up, each differing in what could make the refresh skip it. What the
  // refresh records is then compared, key by key, with a separate history filled by a direct walk
  // of the same registry.
  Monitor* monitor = registry_.get();
  add_participant(1);
  DataWriterInfo* shown = add_writer(1, 1);
  set_statistics(shown, 1, 10, 4, 100, 40);
  DataReaderInfo* counting = add_reader(1, 2);
  set_statistics(counting, 2, 30, 6, 300, 60);
  // Prefix 2 has no participant record, since only participant 1 was added.
  DataWriterInfo* orphan = add_writer(2, 1);
  set_statistics(orphan, 1, 5, 1, 50, 10);
  DataReaderInfo* departed = add_reader(1, 3, "Square", "Shape", false);
  set_statistics(departed, 1, 7, 7, 70, 70);
  DataWriterInfo* undescribed = nullptr;
  {
    MonitorLockGuard guard(&monitor->description_lock);
    const DDS::EntityKey_t key = writer_key(1, 9);
    // Added through the registry itself and not by add_writer, which would give the record a
    // description; alive is then set by hand so that only the description is lacking.
    undescribed = registry_add_writer(monitor, &key);
    if (undescribed != nullptr) undescribed->alive = true;
  }
  ASSERT_NE(undescribed, nullptr);
  set_statistics(undescribed, 1, 3, 3, 33, 33);
  DataWriterInfo* quiet = add_writer(1, 4);
  set_statistics(quiet, 1, 8, 2, 80, 20);
  {
    MonitorLockGuard guard(&monitor->statistics_lock);
    counting->statistics->requested_deadline_missed_status.total_count_change = 2;
    counting->statistics->requested_incompatible_qos_status.total_count_change = 1;
    quiet->statistics_ms -= 60000;  // a minute without statistics: not current
  }

  bool refreshed = false;
  // The lambda captures nothing, so the flag is reached through on_refreshed_data.
  ui_.on_refreshed = [](gpointer data, double) { *static_cast<bool*>(data) = true; };
  ui_.on_refreshed_data = &refreshed;
  zomlet_ui_refresh(&ui_);
  // The refresh does its steps from the main loop, so the loop has to run until the callback
  // reports the end; comparing earlier could see a history only partly filled.
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return refreshed;
  }));
  // The callback's data points to a local variable, so it is detached before a later refresh could
  // write there.
  ui_.on_refreshed = nullptr;

  RateHistory walked;
  // One time serves both the walk and every points() call, so the two histories are read over the
  // same window.
  const int64_t now_ms = registry_now_ms();
  {
    // Both locks are held for the whole walk, the description lock taken first.
    MonitorLockGuard description(&monitor->description_lock);
    MonitorLockGuard statistics(&monitor->statistics_lock);
    walked.sample(monitor, now_ms);
  }
  ASSERT_EQ(walked.endpoints(), 4u) << "shown, counting, orphan and undescribed are current";
  EXPECT_EQ(ui_.rate_history->endpoints(), walked.endpoints());
  // The departed and quiet endpoints are compared too, so a point recorded for either by the
  // refresh alone would fail the size check.
  for (const DDS::EntityKey_t& key :
       {shown->key, counting->key, orphan->key, departed->key, undescribed->key, quiet->key}) {
    const std::vector<RatePoint> expected = walked.points(key, now_ms);
    const std::vector<RatePoint> recorded = ui_.rate_history->points(key, now_ms);
    ASSERT_EQ(recorded.size(), expected.size()) << entity_key_tostr(&key);
    for (size_t i = 0; i < expected.size(); ++i) {
      // Times must agree exactly although the refresh and the walk sampled at different moments,
      // so a point cannot simply carry the moment of sampling.
      EXPECT_EQ(recorded[i].ms, expected[i].ms) << entity_key_tostr(&key);
      EXPECT_FLOAT_EQ(recorded[i].samples, expected[i].samples) << entity_key_tostr(&key);
      EXPECT_FLOAT_EQ(recorded[i].bytes, expected[i].bytes) << entity_key_tostr(&key);
      EXPECT_EQ(recorded[i].deadline_missed, expected[i].deadline_missed) << entity_key_tostr(&key);
      EXPECT_EQ(recorded[i].incompatible_qos, expected[i].incompatible_qos) << entity_key_tostr(&key);
    }
  }
  // Only samples and bytes are divided by the period. The deadline count stays 2 over these 2 s,
  // where a rate would be 1.
  const std::vector<RatePoint> counted = ui_.rate_history->points(counting->key, now_ms);
  ASSERT_EQ(counted.size(), 1u);
  EXPECT_FLOAT_EQ(counted[0].samples, 3.0f) << "6 samples over a period of 2 s";
  EXPECT_EQ(counted[0].deadline_missed, 2);
  EXPECT_EQ(counted[0].incompatible_qos, 1);
}

}  // namespace
