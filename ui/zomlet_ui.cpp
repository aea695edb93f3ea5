// The UI controller. Its messages carry no module word.
#include "ui/zomlet_ui.h"

#include <chrono>
#include <clocale>
#include <cstring>
#include <new>

#include "app/logger.h"
#include "monitor/monitor.h"
#include "monitor/rate_history.h"
#include "ui/builder_string.h"
#include "ui/copy/tree_copy.h"
#include "ui/detail/rate_plot.h"
#include "ui/layout/window_layout.h"
#include "ui/detail/detail_info.h"
#include "ui/entity_tree/entity_store.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/problems/problem_rows.h"
#include "ui/problems/problems_page.h"
#include "ui/qos/qos_tree.h"
#include "ui/style.h"
#include "ui/target_kind.h"
#include "ui/view_options.h"
#include "ui/zomlet_ui_views.h"

namespace {

zomlet_ui* fail(zomlet_ui* ui, const char* message) {
  ZLOG(DDS::LOG_LEVEL_ERROR, "%s", message);
  zomlet_ui_destroy_views(ui);
  delete ui;
  return nullptr;
}

// The one-second refresh. The name is reserved at namespace scope in C++;
// internal linkage keeps it out of everyone else's way.
gboolean _update(gpointer data) {
  zomlet_ui_refresh(static_cast<zomlet_ui*>(data));
  return TRUE;
}

// A problem row selected: its endpoint is selected in the entity tree, which
// targets it as a click there does.
void land_on_endpoint(const DDS::EntityKey_t& endpoint, gpointer data) {
  auto* ui = static_cast<zomlet_ui*>(data);
  entity_tree_select_entity(ui->entity_tree, endpoint);
}

// An entity the user picks in the tree brings its details to the front, as
// they were when Details was the notebook's only page. Cursor moves of the
// program's own (a refresh hiding the cursor row, landing from the Problems
// page) leave the page the user is reading.
void show_details_on_click(GtkTreeView*, gpointer data) {
  auto* ui = static_cast<zomlet_ui*>(data);
  if (gtk_get_current_event_time() == GDK_CURRENT_TIME || problems_page_landing(ui->problems)) return;
  GObject* page = gtk_builder_get_object(ui->builder, "detail_info_box");
  if (!GTK_IS_WIDGET(page) || !gtk_widget_get_visible(GTK_WIDGET(page))) return;
  GtkWidget* notebook = gtk_widget_get_parent(GTK_WIDGET(page));
  if (!GTK_IS_NOTEBOOK(notebook)) return;
  gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), gtk_notebook_page_num(GTK_NOTEBOOK(notebook), GTK_WIDGET(page)));
}

// Every tree view copies its values and rows; the entity tree's rows carry
// their key, and its menu expands and collapses every participant.
void attach_copy(zomlet_ui* ui) {
  GtkBuilder* builder = ui->builder;
  static const struct {
    const char* id;
    int key_column;
  } kViews[] = {{"entity_tree", ENTITY_TREE_COL_ENTITY_ID}, {"qos_tree", -1}, {"detail_info_tree", -1},
                {"problems_view", -1}};
  for (const auto& view : kViews) {
    GObject* object = gtk_builder_get_object(builder, view.id);
    if (GTK_IS_TREE_VIEW(object)) tree_copy_attach(GTK_TREE_VIEW(object), view.key_column);
  }
  GObject* tree = gtk_builder_get_object(builder, "entity_tree");
  if (GTK_IS_TREE_VIEW(tree)) tree_copy_add_items(GTK_TREE_VIEW(tree), entity_tree_add_expand_items, ui->entity_tree);
}

}  // namespace

GtkBuilder* zomlet_ui_build_window() {
  g_type_ensure(ENTITY_TYPE_STORE);  // entity_tree_store's class, before the definition names it
  GtkBuilder* builder = gtk_builder_new_from_string(BUILDER_STRING, static_cast<gssize>(strlen(BUILDER_STRING)));
  if (builder == nullptr) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "Cannot create UI builder");
    return nullptr;
  }
  // Handlers by explicit address, so that no symbol lookup in the program
  // (whose names C++ mangles and whose exports are restricted) is needed.
  gtk_builder_add_callback_symbol(builder, "gtk_main_quit", G_CALLBACK(gtk_main_quit));
  gtk_builder_connect_signals(builder, nullptr);
  return builder;
}

bool zomlet_ui_create_views(zomlet_ui* ui) {
  ui->entity_tree = entity_tree_info_create(ui->builder);
  if (ui->entity_tree == nullptr) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "Cannot initialize entity tree");
    return false;
  }
  ui->qos_tree = qos_tree_info_create(ui->builder);
  if (ui->qos_tree == nullptr) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "Cannot initialize QoS tree");
    zomlet_ui_destroy_views(ui);
    return false;
  }
  ui->detail_info = detail_info_create(ui->builder);
  if (ui->detail_info == nullptr) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "Cannot initialize DataInfo page");
    zomlet_ui_destroy_views(ui);
    return false;
  }
  ui->problems = problems_page_create(ui->builder);
  ui->problems_analysis = new (std::nothrow) ProblemsAnalysis{};
  if (ui->problems == nullptr || ui->problems_analysis == nullptr) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "Cannot initialize Problems page");
    zomlet_ui_destroy_views(ui);
    return false;
  }
  entity_tree_set_on_cursor_changed(ui->entity_tree, G_CALLBACK(entity_tree_on_cursor_changed), ui);
  // After the handler above, which shows the target's details.
  entity_tree_set_on_cursor_changed(ui->entity_tree, G_CALLBACK(show_details_on_click), ui);
  problems_page_set_on_select(ui->problems, land_on_endpoint, ui);
  ui->rate_history = new (std::nothrow) RateHistory;
  if (ui->rate_history == nullptr) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "Cannot initialize rate history");
    zomlet_ui_destroy_views(ui);
    return false;
  }
  ui->rate_plot = rate_plot_create(ui->builder, ui->rate_history);
  attach_copy(ui);
  view_options_attach(ui);
  return true;
}

void zomlet_ui_destroy_views(zomlet_ui* ui) {
  zomlet_ui_stop_refresh(ui);
  problems_refresh_stop(ui->problems_analysis);
  if (ui->builder != nullptr) view_options_detach(ui);
  if (ui->entity_tree != nullptr) entity_tree_info_destroy(ui->entity_tree);
  if (ui->qos_tree != nullptr) qos_tree_info_destroy(ui->qos_tree);
  if (ui->detail_info != nullptr) detail_info_destroy(ui->detail_info);
  if (ui->problems != nullptr) problems_page_destroy(ui->problems);
  delete ui->problems_analysis;
  delete ui->rate_samples;
  ui->rate_samples = nullptr;
  rate_plot_destroy(ui->rate_plot);
  delete ui->rate_history;
  ui->rate_plot = nullptr;
  ui->rate_history = nullptr;
  ui->entity_tree = nullptr;
  ui->qos_tree = nullptr;
  ui->detail_info = nullptr;
  ui->problems = nullptr;
  ui->problems_analysis = nullptr;
}

zomlet_ui* zomlet_ui_create() {
  auto* ui = new (std::nothrow) zomlet_ui{};
  if (ui == nullptr) return nullptr;

  const char* style = zomlet_style_find();
  if (style == nullptr) return fail(ui, "Cannot find style.css");

  gtk_init(nullptr, nullptr);
  // GTK takes the locale from the environment; numbers are printed the C way.
  setlocale(LC_NUMERIC, "C");
  css_load(style);

  ui->builder = zomlet_ui_build_window();
  if (ui->builder == nullptr || !zomlet_ui_create_views(ui)) {
    delete ui;
    return nullptr;
  }

  DDS::DomainParticipantFactory* factory = DDS::DomainParticipantFactory::get_instance();
  ui->participant = factory != nullptr ? DDS::DomainParticipantFactory::lookup_participant_by_name(factory, "zomlet")
                                       : nullptr;
  if (ui->participant == nullptr) return fail(ui, "Cannot get monitor participant");

  DDS::SubscriberQos qos{};
  DDS::DomainParticipant::get_default_subscriber_qos(ui->participant, &qos);
  ui->subscriber = DDS::DomainParticipant::create_subscriber(ui->participant, &qos, nullptr, 0);
  DDS::SubscriberQos::finalize(&qos);
  if (ui->subscriber == nullptr) return fail(ui, "Cannot create subscriber");
  window_layout_restore(ui);
  window_layout_watch(ui);
  return ui;
}

// One early refresh half a second after start: the one-second timer, which
// GLib aligns to whole seconds, first fires one to two seconds after start,
// while a domain on one host is mostly discovered by half a second.
static gboolean first_update(gpointer data) {
  _update(data);
  return G_SOURCE_REMOVE;
}

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// After the tree: the participants it marks have their rows by then.
gboolean refresh_problems(gpointer data) {
  auto* ui = static_cast<zomlet_ui*>(data);
  ui->refresh_step = 0;
  const auto start = std::chrono::steady_clock::now();
  problems_refresh_in_background(ui->problems, ui->entity_tree, zomlet_monitor_get_instance(),
                                 ui->problems_analysis);
  ui->refresh_busy_ms += ms_since(start);
  if (ui->on_refreshed != nullptr) ui->on_refreshed(ui->on_refreshed_data, ui->refresh_busy_ms);
  return G_SOURCE_REMOVE;
}

void schedule_problems(gpointer data) {
  auto* ui = static_cast<zomlet_ui*>(data);
  ui->refresh_step = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, refresh_problems, ui, nullptr);
}

// Each step of a refresh that can take long stops after about this long
// and goes on from an idle callback of its own.
constexpr std::chrono::milliseconds kStepTime{15};

// Records the rates read in refresh_rates, a step's time at a time; then
// the detail panel.
gboolean record_rates_rest(gpointer data) {
  auto* ui = static_cast<zomlet_ui*>(data);
  ui->refresh_step = 0;
  const auto start = std::chrono::steady_clock::now();
  ui->rate_samples_from =
      ui->rate_history->add_gathered(*ui->rate_samples, ui->rate_samples_from, ui->rate_samples_ms, start + kStepTime);
  if (ui->rate_samples_from < ui->rate_samples->size()) {
    ui->refresh_busy_ms += ms_since(start);
    ui->refresh_step = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, record_rates_rest, ui, nullptr);
    return G_SOURCE_REMOVE;
  }
  rate_plot_update(ui->rate_plot);
  detail_info_update(ui->detail_info);
  ui->refresh_busy_ms += ms_since(start);
  entity_tree_when_applied(ui->entity_tree, schedule_problems, ui);
  return G_SOURCE_REMOVE;
}

// Records every endpoint's current statistics in the rate history: those
// the entity tree's reading gathered on its walk of the registry, or when it
// read none, those read here (both monitor locks held for the reading only).
gboolean refresh_rates(gpointer data) {
  auto* ui = static_cast<zomlet_ui*>(data);
  ui->refresh_step = 0;
  const auto start = std::chrono::steady_clock::now();
  Monitor* monitor = zomlet_monitor_get_instance();
  if (monitor == nullptr || ui->rate_history == nullptr || ui->rate_samples == nullptr) {
    detail_info_update(ui->detail_info);
    entity_tree_when_applied(ui->entity_tree, schedule_problems, ui);
    return G_SOURCE_REMOVE;
  }
  if (!ui->rate_samples_read) {
    MonitorLockGuard description(&monitor->description_lock);
    MonitorLockGuard statistics(&monitor->statistics_lock);
    ui->rate_samples_ms = registry_now_ms();
    RateHistory::gather(monitor, ui->rate_samples_ms, ui->rate_samples);
  }
  ui->rate_samples_from = 0;
  ui->refresh_busy_ms += ms_since(start);
  ui->refresh_step = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, record_rates_rest, ui, nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

void zomlet_ui_refresh(zomlet_ui* ui) {
  zomlet_ui_stop_refresh(ui);
  const auto start = std::chrono::steady_clock::now();
  // The previous refresh's steps are stopped, so its samples are no longer
  // being recorded: the tree's reading gathers this refresh's in their place.
  if (ui->rate_samples == nullptr) ui->rate_samples = new (std::nothrow) std::vector<RateSample>;
  ui->rate_samples_read = entity_tree_update_in_steps(ui->entity_tree, ui->rate_samples, &ui->rate_samples_ms) &&
                          ui->rate_samples != nullptr;
  ui->refresh_busy_ms = ms_since(start);
  ui->refresh_step = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, refresh_rates, ui, nullptr);
}

void zomlet_ui_stop_refresh(zomlet_ui* ui) {
  if (ui->refresh_step != 0) g_source_remove(ui->refresh_step);
  ui->refresh_step = 0;
  // The tree's own parts are overtaken by its next refresh; its call to
  // schedule_problems is dropped with them.
  if (ui->entity_tree != nullptr) entity_tree_when_applied(ui->entity_tree, nullptr, nullptr);
}

void zomlet_ui_start(zomlet_ui* ui) {
  const guint first = g_timeout_add(500, first_update, ui);
  const guint every = g_timeout_add_seconds(1, _update, ui);
  gtk_main();
  // The refreshes end with the main loop: they hold ui, which the caller
  // destroys next, and a window made again in this process must not meet
  // them (the first one has removed itself once it ran).
  for (const guint id : {first, every})
    if (g_main_context_find_source_by_id(nullptr, id) != nullptr) g_source_remove(id);
  zomlet_ui_stop_refresh(ui);
  problems_refresh_stop(ui->problems_analysis);
}

void zomlet_ui_destroy(zomlet_ui* ui) {
  if (ui == nullptr) return;
  if (ui->builder != nullptr) window_layout_finish(ui);
  zomlet_ui_destroy_views(ui);
  if (ui->participant != nullptr && ui->subscriber != nullptr)
    DDS::DomainParticipant::delete_subscriber(ui->participant, ui->subscriber);
  delete ui;
}

void zomlet_ui_record_rates(zomlet_ui* ui) {
  Monitor* monitor = zomlet_monitor_get_instance();
  if (ui->rate_history == nullptr || monitor == nullptr) return;
  {
    MonitorLockGuard description(&monitor->description_lock);
    MonitorLockGuard statistics(&monitor->statistics_lock);
    ui->rate_history->sample(monitor, registry_now_ms());
  }
  rate_plot_update(ui->rate_plot);
}

bool zomlet_ui_set_target_locked(zomlet_ui* ui, Monitor* monitor, uint8_t kind, const void* record,
                                 ZomletUiHandoff* handoff) {
  if (record == ui->target) return false;
  void* copy = nullptr;
  detail_info_target* detail = nullptr;
  switch (kind) {
    case TARGET_KIND_PARTICIPANT: {
      const auto* info = static_cast<const DomainParticipantInfo*>(record);
      copy = DDS::TypeSupport::clone_sample(monitor->participant_description_support, info->description);
      detail = detail_info_target_create_from_dp_info(info);
      break;
    }
    case TARGET_KIND_WRITER: {
      const auto* info = static_cast<const DataWriterInfo*>(record);
      copy = DDS::TypeSupport::clone_sample(monitor->writer_description_support, info->description);
      detail = detail_info_target_create_from_dw_info(ui->detail_info, info);
      break;
    }
    case TARGET_KIND_READER: {
      const auto* info = static_cast<const DataReaderInfo*>(record);
      copy = DDS::TypeSupport::clone_sample(monitor->reader_description_support, info->description);
      detail = detail_info_target_create_from_dr_info(ui->detail_info, info);
      break;
    }
    default:
      return false;
  }
  ui->target_kind = kind;
  ui->target = record;
  *handoff = ZomletUiHandoff{kind, copy, detail};
  return true;
}

void zomlet_ui_set_target_finish(zomlet_ui* ui, ZomletUiHandoff* handoff) {
  qos_tree_set_target(ui->qos_tree, handoff->kind, handoff->description);
  rate_plot_set_target(ui->rate_plot, handoff->detail != nullptr ? &handoff->detail->entity_key : nullptr);
  detail_info_set_target(ui->detail_info, handoff->detail);
}

void zomlet_ui_set_target(zomlet_ui* ui, uint8_t kind, const void* record) {
  Monitor* monitor = zomlet_monitor_get_instance();
  if (monitor == nullptr) return;
  ZomletUiHandoff handoff{};
  bool changed;
  {
    MonitorLockGuard guard(&monitor->description_lock);
    changed = zomlet_ui_set_target_locked(ui, monitor, kind, record, &handoff);
  }
  if (changed) zomlet_ui_set_target_finish(ui, &handoff);
}
