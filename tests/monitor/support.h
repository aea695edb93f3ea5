// Helpers of the monitor tests: keys, a registry with the real type
// supports of the monitoring types (no DDS entities), handmade samples, and
// the program logger written to a file that the test reads back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "capture.h"
#include "middleware/logger.h"
#include "monitor/registry.h"

// A key of participant `prefix` (octets 0..11 all equal prefix) with kind
// byte `kind` and entity number `entity` in octets 13..15.
DDS::EntityKey_t test_key(uint8_t prefix, uint8_t kind, uint32_t entity = 0);

// A Monitor whose registry and six type supports are real, wired to nothing.
class RegistryMonitor {
 public:
  RegistryMonitor();
  ~RegistryMonitor();
  Monitor* get() { return monitor_; }
  Monitor* operator->() { return monitor_; }

 private:
  Monitor* monitor_;
};

// Samples allocated through the monitor's supports, owned by the caller
// until handed to the intake.
DDSMonitoring::DomainParticipantDescription* participant_description(Monitor* monitor, const DDS::EntityKey_t& key,
                                                                     const char* user_data = "");
DDSMonitoring::DataWriterDescription* writer_description(Monitor* monitor, const DDS::EntityKey_t& key,
                                                         const char* topic = "Square", const char* type = "Shape");
DDSMonitoring::DataReaderDescription* reader_description(Monitor* monitor, const DDS::EntityKey_t& key,
                                                         const char* topic = "Square", const char* type = "Shape");
DDSMonitoring::SimpleDataWriterEntityStatistics* writer_statistics(Monitor* monitor, const DDS::EntityKey_t& key,
                                                                   uint64_t sent);
DDSMonitoring::SimpleDomainParticipantEntityStatistics* participant_statistics(Monitor* monitor,
                                                                               const DDS::EntityKey_t& key);
DDSMonitoring::SimpleDataReaderEntityStatistics* reader_statistics(Monitor* monitor, const DDS::EntityKey_t& key,
                                                                   uint64_t received);

// ZOMLET_LOG as a file logger at level verbose for the test's lifetime.
class LogFile {
 public:
  LogFile();
  ~LogFile();
  // The messages written so far, without time, name and level.
  std::vector<std::string> messages() const;
  // "LEVEL message" lines, for level checks.
  std::vector<std::string> lines() const;

 private:
  ScratchDir dir_;
  std::string path_;
  DDS::Logger* previous_;
};
