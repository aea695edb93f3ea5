/* A plain Cyclone DDS participant that announces an entity name, for the
 * discovery tests of a participant's identity:
 *
 *   identity_peer <domain> <entity name>
 *
 * Prints "READY" once the participant exists and runs until its standard
 * input ends. */
#include <dds/dds.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: identity_peer <domain> <entity name>\n");
    return 2;
  }
  dds_qos_t* qos = dds_create_qos();
  dds_qset_entity_name(qos, argv[2]);
  const dds_entity_t participant = dds_create_participant((dds_domainid_t)atoi(argv[1]), qos, NULL);
  dds_delete_qos(qos);
  if (participant < 0) return 3;
  printf("READY\n");
  fflush(stdout);
  while (getchar() != EOF) {
  }
  dds_delete(participant);
  return 0;
}
