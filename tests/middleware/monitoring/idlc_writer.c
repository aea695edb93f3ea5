/* A plain Cyclone application (idlc-generated type) for the monitoring
 * tests: creates a writer of the type named by its second argument (a
 * HashTest type) on the topic "monitoring_remote_<type>" of the domain given
 * as its first argument (configured by CYCLONEDDS_URI), prints "ready" and
 * waits for a line on its standard input before it leaves. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dds/dds.h"
#include "hash_types.h"

int main(int argc, char** argv) {
  static const struct {
    const char* name;
    const dds_topic_descriptor_t* desc;
  } types[] = {{"Everything", &HashTest_Everything_desc}, {"Flat", &HashTest_Flat_desc},
               {"Mutable", &HashTest_Mutable_desc}, {"Appendable", &HashTest_Appendable_desc}};
  if (argc != 3) return 2;
  const dds_topic_descriptor_t* desc = NULL;
  for (size_t i = 0; i < sizeof types / sizeof types[0]; i++)
    if (strcmp(argv[2], types[i].name) == 0) desc = types[i].desc;
  if (!desc) return 2;
  char topic_name[64];
  snprintf(topic_name, sizeof topic_name, "monitoring_remote_%s", argv[2]);
  dds_entity_t pp = dds_create_participant((dds_domainid_t)atoi(argv[1]), NULL, NULL);
  if (pp < 0) return 3;
  dds_entity_t topic = dds_create_topic(pp, desc, topic_name, NULL, NULL);
  if (topic < 0) return 4;
  dds_entity_t writer = dds_create_writer(pp, topic, NULL, NULL);
  if (writer < 0) return 5;
  printf("ready\n");
  fflush(stdout);
  char line[64];
  if (!fgets(line, sizeof line, stdin)) { /* parent gone: leave as well */ }
  dds_delete(DDS_CYCLONEDDS_HANDLE);
  return 0;
}
