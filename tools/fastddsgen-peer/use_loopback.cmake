# Run as a script (cmake -DFILE=... -P use_loopback.cmake) on a publisher or
# subscriber source that fastddsgen's example generates: its participant is
# made with Fast DDS's default QoS on domain 0, which reaches every interface
# and ignores XML profiles. The copy built here makes it from the
# loopback-only profile instead (tools/fastdds-peer/loopback_participant.h).
# A source that does not hold the expected lines stops the build: a
# fastddsgen that writes them differently must never leave the default QoS
# in place.
file(READ "${FILE}" source)
set(pattern
    "DomainParticipantQos pqos;[ \t\r\n]*pqos\\.name\\((\"[A-Za-z_]*\")\\);[ \t\r\n]*participant_ = DomainParticipantFactory::get_instance\\(\\)->create_participant\\(0, pqos\\);")
string(REGEX MATCHALL "create_participant\\(" calls "${source}")
list(LENGTH calls count)
string(REGEX REPLACE "${pattern}" "participant_ = fastdds_peer::create_loopback_participant(\\1);" patched "${source}")
if(NOT count EQUAL 1 OR patched STREQUAL source)
  message(FATAL_ERROR "${FILE}: expected one participant created with the default QoS on domain 0")
endif()
set(source "${patched}")
string(REGEX REPLACE "(#include \"[A-Za-z]*(Publisher|Subscriber)\\.h\")" "\\1\n#include \"loopback_participant.h\"" source
       "${source}")
file(WRITE "${FILE}" "${source}")
