// The detail panel's rate plot: the selected writer's or reader's past at
// once, hidden for a participant, drawn from the history.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gui_fixture.h"
#include "support/dds_env.h"
#include "monitor/rate_history.h"
#include "ui/detail/rate_plot.h"
#include "ui/target_kind.h"

namespace {

using RatePlotTest = EntityTreeTest;

// Distinct colours in a drawing of the plot's area.
int colours_drawn(GtkWidget* area) {
  const int width = gtk_widget_get_allocated_width(area), height = gtk_widget_get_allocated_height(area);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  gtk_widget_draw(area, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<uint32_t> seen;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint32_t pixel = 0;
      memcpy(&pixel, data + y * stride + x * 4, 4);
      if (std::find(seen.begin(), seen.end(), pixel) == seen.end() && seen.size() < 64) seen.push_back(pixel);
    }
  cairo_surface_destroy(surface);
  return static_cast<int>(seen.size());
}

TEST_F(RatePlotTest, ASelectedEndpointShowsItsPastAtOnceAndAParticipantNone) {
  ASSERT_NE(ui_.rate_plot, nullptr);
  DomainParticipantInfo* participant = add_participant(1, "name=talker");
  DataWriterInfo* writer = add_writer(1, 1);
  set_statistics(writer, 1, 10, 4, 100, 40);
  // Recorded before anyone looks: the history is kept for every endpoint.
  zomlet_ui_record_rates(&ui_);
  refresh();
  EXPECT_FALSE(gtk_widget_get_visible(ui_.rate_plot->box)) << "nothing selected";
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, writer);
  EXPECT_TRUE(gtk_widget_get_visible(ui_.rate_plot->box));
  ASSERT_EQ(ui_.rate_plot->points.size(), 1u) << "its past at once";
  EXPECT_FLOAT_EQ(ui_.rate_plot->points[0].samples, 4.0f);
  EXPECT_FLOAT_EQ(ui_.rate_plot->points[0].bytes, 40.0f);
  // The Details page in front, laid out and mapped.
  GtkWidget* page = GTK_WIDGET(gtk_builder_get_object(ui_.builder, "detail_info_box"));
  GtkNotebook* notebook = GTK_NOTEBOOK(gtk_widget_get_parent(page));
  gtk_notebook_set_current_page(notebook, gtk_notebook_page_num(notebook, page));
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return gtk_widget_is_drawable(ui_.rate_plot->area) && gtk_widget_get_allocated_width(ui_.rate_plot->area) > 100;
  }));
  EXPECT_GT(colours_drawn(ui_.rate_plot->area), 3) << "scales, legend and the series are drawn";

  zomlet_ui_set_target(&ui_, TARGET_KIND_PARTICIPANT, participant);
  EXPECT_FALSE(gtk_widget_get_visible(ui_.rate_plot->box));
}

}  // namespace
