/* The demo's plain Cyclone DDS application: no middleware of ours, no
 * monitoring data. A writer and a reader of PlainApp::Temperature on
 * "plain/temperature" (reliable, deadline 2 s) and a writer of
 * PlainApp::Humidity on "plain/humidity" (best effort), on the domain given
 * as first argument, configured by CYCLONEDDS_URI.
 *
 * It prints "ready" once its entities exist, then publishes a temperature
 * every 200 ms and a humidity every second until it receives SIGINT or
 * SIGTERM or its standard input ends (the parent went away), and leaves
 * cleanly so that its peers see it go at once. */
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "dds/dds.h"
#include "plain_app.h"

static volatile sig_atomic_t stop_requested = 0;

static void on_signal(int sig) {
  (void)sig;
  stop_requested = 1;
}

/* True when standard input has ended (the parent closed it or died). */
static int input_closed(void) {
  struct pollfd p = {0, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return 0;
  char buf[64];
  return read(0, buf, sizeof buf) <= 0;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s DOMAIN\n", argv[0]);
    return 2;
  }
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  dds_entity_t pp = dds_create_participant((dds_domainid_t)atoi(argv[1]), NULL, NULL);
  if (pp < 0) return 3;
  dds_qos_t* qos = dds_create_qos();
  dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
  dds_qset_deadline(qos, DDS_SECS(2));
  dds_entity_t temperature = dds_create_topic(pp, &PlainApp_Temperature_desc, "plain/temperature", NULL, NULL);
  dds_entity_t humidity = dds_create_topic(pp, &PlainApp_Humidity_desc, "plain/humidity", NULL, NULL);
  if (temperature < 0 || humidity < 0) return 4;
  dds_entity_t t_writer = dds_create_writer(pp, temperature, qos, NULL);
  dds_entity_t t_reader = dds_create_reader(pp, temperature, qos, NULL);
  dds_qset_reliability(qos, DDS_RELIABILITY_BEST_EFFORT, 0);
  dds_qset_deadline(qos, DDS_INFINITY);
  dds_entity_t h_writer = dds_create_writer(pp, humidity, qos, NULL);
  dds_delete_qos(qos);
  if (t_writer < 0 || t_reader < 0 || h_writer < 0) return 5;
  printf("ready\n");
  fflush(stdout);

  char location[] = "greenhouse";
  for (int tick = 0; !stop_requested && !input_closed(); ++tick) {
    PlainApp_Temperature t = {tick % 3, 20.0 + (tick % 50) / 10.0, location};
    dds_write(t_writer, &t);
    if (tick % 5 == 0) {
      PlainApp_Humidity h = {tick % 3, 40.0f + (float)(tick % 20)};
      dds_write(h_writer, &h);
    }
    void* samples[8] = {0};
    dds_sample_info_t infos[8];
    dds_return_t n = dds_take(t_reader, samples, infos, 8, 8);
    if (n > 0) dds_return_loan(t_reader, samples, n);
    dds_sleepfor(DDS_MSECS(200));
  }
  dds_delete(DDS_CYCLONEDDS_HANDLE);
  return 0;
}
