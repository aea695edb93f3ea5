// Basic DCPS values of the ovrendds middleware: return codes, status masks,
// sample/view/instance states, handles and limits, with the OMG DCPS values.
#pragma once
#include <cstdint>

namespace DDS {

using ReturnCode_t = int32_t;
constexpr ReturnCode_t RETCODE_OK = 0;
constexpr ReturnCode_t RETCODE_ERROR = 1;
constexpr ReturnCode_t RETCODE_UNSUPPORTED = 2;
constexpr ReturnCode_t RETCODE_BAD_PARAMETER = 3;
constexpr ReturnCode_t RETCODE_PRECONDITION_NOT_MET = 4;
constexpr ReturnCode_t RETCODE_OUT_OF_RESOURCES = 5;
constexpr ReturnCode_t RETCODE_NOT_ENABLED = 6;
constexpr ReturnCode_t RETCODE_IMMUTABLE_POLICY = 7;
constexpr ReturnCode_t RETCODE_INCONSISTENT_POLICY = 8;
constexpr ReturnCode_t RETCODE_ALREADY_DELETED = 9;
constexpr ReturnCode_t RETCODE_TIMEOUT = 10;
constexpr ReturnCode_t RETCODE_NO_DATA = 11;
constexpr ReturnCode_t RETCODE_ILLEGAL_OPERATION = 12;

using DomainId_t = int32_t;

using StatusKind = uint32_t;
using StatusMask = uint32_t;
constexpr StatusKind INCONSISTENT_TOPIC_STATUS = 1u << 0;
constexpr StatusKind OFFERED_DEADLINE_MISSED_STATUS = 1u << 1;
constexpr StatusKind REQUESTED_DEADLINE_MISSED_STATUS = 1u << 2;
constexpr StatusKind OFFERED_INCOMPATIBLE_QOS_STATUS = 1u << 5;
constexpr StatusKind REQUESTED_INCOMPATIBLE_QOS_STATUS = 1u << 6;
constexpr StatusKind SAMPLE_LOST_STATUS = 1u << 7;
constexpr StatusKind SAMPLE_REJECTED_STATUS = 1u << 8;
constexpr StatusKind DATA_ON_READERS_STATUS = 1u << 9;
constexpr StatusKind DATA_AVAILABLE_STATUS = 1u << 10;
constexpr StatusKind LIVELINESS_LOST_STATUS = 1u << 11;
constexpr StatusKind LIVELINESS_CHANGED_STATUS = 1u << 12;
constexpr StatusKind PUBLICATION_MATCHED_STATUS = 1u << 13;
constexpr StatusKind SUBSCRIPTION_MATCHED_STATUS = 1u << 14;
constexpr StatusMask STATUS_MASK_NONE = 0;
constexpr StatusMask STATUS_MASK_ALL = 0xffffffffu;

using SampleStateKind = uint32_t;
using SampleStateMask = uint32_t;
constexpr SampleStateKind READ_SAMPLE_STATE = 1u << 0;
constexpr SampleStateKind NOT_READ_SAMPLE_STATE = 1u << 1;
constexpr SampleStateMask ANY_SAMPLE_STATE = 0xffffu;

using ViewStateKind = uint32_t;
using ViewStateMask = uint32_t;
constexpr ViewStateKind NEW_VIEW_STATE = 1u << 0;
constexpr ViewStateKind NOT_NEW_VIEW_STATE = 1u << 1;
constexpr ViewStateMask ANY_VIEW_STATE = 0xffffu;

using InstanceStateKind = uint32_t;
using InstanceStateMask = uint32_t;
constexpr InstanceStateKind ALIVE_INSTANCE_STATE = 1u << 0;
constexpr InstanceStateKind NOT_ALIVE_DISPOSED_INSTANCE_STATE = 1u << 1;
constexpr InstanceStateKind NOT_ALIVE_NO_WRITERS_INSTANCE_STATE = 1u << 2;
constexpr InstanceStateMask NOT_ALIVE_INSTANCE_STATE = 0x6u;
constexpr InstanceStateMask ANY_INSTANCE_STATE = 0xffffu;

constexpr int32_t LENGTH_UNLIMITED = -1;

// Source timestamps and the like.
struct Time_t {
  int32_t sec;
  uint32_t nanosec;
};
constexpr int32_t TIME_INVALID_SEC = -1;
constexpr uint32_t TIME_INVALID_NSEC = 0xffffffffu;

// An instance handle is 16 octets. For a discovery (built-in) sample it is the
// entity key of the discovered entity; for a user instance it is the
// instance's key hash. All zero is HANDLE_NIL.
struct InstanceHandle_t {
  uint8_t value[16];
};
constexpr InstanceHandle_t HANDLE_NIL = {{0}};

}  // namespace DDS
