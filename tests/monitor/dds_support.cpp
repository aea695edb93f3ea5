/*
 * Builds the middleware side of the monitor's tests and takes it down again. The base fixture
 * writes a loopback configuration and publishes the program configuration before a participant is
 * created, and its teardown shuts the whole factory down before it withdraws them. Peers add
 * participants to the same process-wide factory, so that shutdown also ends peers that never left.
 * The ls fixture builds on the same domain and middleware configuration and hands both to a
 * separate process through its environment.
 */
#include "dds_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/dds_env.h"
#include "types/typesupport_family.h"

void MonitorDdsTest::SetUp() {
  config_path_ = zomlet_test::use_loopback_config(extra_yaml());
  ASSERT_FALSE(config_path_.empty());
  domain_ = zomlet_test::test_domain_id();
  config_.domain_id = domain_;
  // The global points into this fixture, so TearDown has to clear it before the fixture is
  // destroyed.
  ZOMLET_CONFIG.store(&config_);
}

void MonitorDdsTest::TearDown() {
  // Comes first because middleware threads may still use the configuration until the factory is
  // down.
  DDS::DomainParticipantFactory::shutdown();
  ZOMLET_CONFIG.store(nullptr);
  unlink(config_path_.c_str());
}

DdsPeer::DdsPeer(DDS::DomainId_t domain, const char* name) {
  DDS::DomainParticipantFactory* factory = DDS::DomainParticipantFactory::get_instance();
  DDS::DomainParticipantQos qos{};
  DDS::DomainParticipantFactory::get_default_participant_qos(factory, &qos);
  participant_ = DDS::DomainParticipantFactory::create_participant(factory, domain, &qos, nullptr, 0);
  DDS::DomainParticipantQos::finalize(&qos);
  // After a failure the publisher and subscriber stay null, and writer() and reader() then return
  // null.
  if (participant_ == nullptr) return;
  DDS::DomainParticipant::set_name(participant_, name);
  DDS::PublisherQos publisher_qos{};
  DDS::DomainParticipant::get_default_publisher_qos(participant_, &publisher_qos);
  publisher_ = DDS::DomainParticipant::create_publisher(participant_, &publisher_qos, nullptr, 0);
  DDS::PublisherQos::finalize(&publisher_qos);
  DDS::SubscriberQos subscriber_qos{};
  DDS::DomainParticipant::get_default_subscriber_qos(participant_, &subscriber_qos);
  subscriber_ = DDS::DomainParticipant::create_subscriber(participant_, &subscriber_qos, nullptr, 0);
  DDS::SubscriberQos::finalize(&subscriber_qos);
  // topic() names this type, so it must be registered before the first topic is created.
  DDS::TypeSupport::register_type(DDSMonitoring_ProcessStatisticsTypeSupport_get_instance(), participant_, PEER_TYPE);
}

DDS::Topic* DdsPeer::topic(const char* name) {
  DDS::TopicQos qos{};
  DDS::DomainParticipant::get_default_topic_qos(participant_, &qos);
  DDS::Topic* topic = DDS::DomainParticipant::create_topic(participant_, name, PEER_TYPE, &qos, nullptr, 0);
  DDS::TopicQos::finalize(&qos);
  return topic;
}

DDS::DataWriter* DdsPeer::writer(const char* topic_name, void (*adjust)(DDS::DataWriterQos*)) {
  if (publisher_ == nullptr) return nullptr;
  DDS::DataWriterQos qos{};
  DDS::Publisher::get_default_datawriter_qos(publisher_, &qos);
  // Runs on the defaults, so a test sets only the policies it cares about.
  if (adjust != nullptr) adjust(&qos);
  DDS::DataWriter* writer = DDS::Publisher::create_datawriter(publisher_, topic(topic_name), &qos, nullptr, 0);
  DDS::DataWriterQos::finalize(&qos);
  return writer;
}

DDS::DataReader* DdsPeer::reader(const char* topic_name, void (*adjust)(DDS::DataReaderQos*)) {
  if (subscriber_ == nullptr) return nullptr;
  DDS::DataReaderQos qos{};
  DDS::Subscriber::get_default_datareader_qos(subscriber_, &qos);
  if (adjust != nullptr) adjust(&qos);
  DDS::DataReader* reader = DDS::Subscriber::create_datareader(subscriber_, topic(topic_name), &qos, nullptr, 0);
  DDS::DataReaderQos::finalize(&qos);
  return reader;
}

void DdsPeer::leave() {
  if (participant_ == nullptr) return;
  DDS::DomainParticipantFactory::delete_participant(DDS::DomainParticipantFactory::get_instance(), participant_);
  // Clearing the pointers makes a second leave() do nothing and later writer() or reader() calls
  // return null.
  participant_ = nullptr;
  publisher_ = nullptr;
  subscriber_ = nullptr;
}

DDS::EntityKey_t key_of(const DDS::Entity* entity) {
  const DDS::InstanceHandle_t handle = DDS::Entity::get_instance_handle(entity);
  DDS::EntityKey_t key;
  // The instance handle holds the entity's key, so its octets are copied unchanged.
  memcpy(key.value, handle.value, sizeof key.value);
  return key;
}

void LsDdsTest::SetUp() {
  MonitorDdsTest::SetUp();
  std::string yaml = read_file(std::string(getenv("ZOMLET_SOURCE_DIR")) + "/config/zomlet.yaml");
  const std::string key = "domain_id: 0";
  // If the shipped file lost this exact text, find would return npos and replace would throw
  // std::out_of_range.
  yaml.replace(yaml.find(key), key.size(), "domain_id: " + std::to_string(domain_));
  dir_.write("zomlet.yaml", yaml);
}

LsRun LsDdsTest::ls(const std::string& args) {
  // The shell splits args into words, so a test quotes inside them where needed.
  const std::string command = "ZOMLET_CONFIG='" + dir_.file("zomlet.yaml") + "' ZOMLET_OVRENDDS_CONFIG='" +
                              config_path_ + "' '" + zomlet_test::built_program("tools/zomlet-ls/zomlet-ls") + "' " +
                              args + " 2>&1";
  LsRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  // The output is read to its end first; pclose then waits for the process and returns its status.
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}
