// Deleting entities: workers first (so no callback runs afterwards), then
// the Cyclone entity, then our record. A reader or writer deleted from
// inside its own callback is released by its worker when that callback
// returns.
#include "middleware/dcps/builtin.h"
#include "middleware/dcps/entities.h"
#include "middleware/dcps/reader_ops.h"

namespace DDS::dcps {

ReturnCode_t from_dds(dds_return_t rc) {
  // Cyclone also returns handles and counts through this type, so any value from zero up is
  // success.
  if (rc >= 0) return RETCODE_OK;
  // Cyclone's errors are negated DDS return codes, so -3 becomes 3; a number past
  // RETCODE_ILLEGAL_OPERATION has no DDS counterpart and becomes RETCODE_ERROR.
  return -rc <= RETCODE_ILLEGAL_OPERATION ? static_cast<ReturnCode_t>(-rc) : RETCODE_ERROR;
}

namespace {

void release_reader(ReaderImpl* r) {
  for (ReadCondition* c : r->conditions) delete static_cast<ReadConditionImpl*>(c);
  delete r;
}

template <typename T>
std::vector<T*> take_all(std::mutex& m, std::vector<T*>& list) {
  // The list is emptied under the lock but its entities are destroyed by the caller after the lock
  // is gone, so stopping a worker never happens with this mutex held.
  std::lock_guard<std::mutex> lock(m);
  std::vector<T*> out;
  out.swap(list);
  return out;
}

}  // namespace

void destroy_reader(ReaderImpl* r) {
  // The local reference keeps the worker alive when the record holding the other one is deleted.
  std::shared_ptr<EventWorker> worker = r->worker;
  // The record is released once: here when stop returns true, otherwise by the function handed to
  // the worker.
  const bool ended = worker->stop([r] { release_reader(r); });
  // Deletes the reader's read conditions with it.
  dds_delete(r->reader);
  if (ended) release_reader(r);
}

void destroy_writer(WriterImpl* w) {
  std::shared_ptr<EventWorker> worker = w->worker;
  const bool ended = worker->stop([w] { delete w; });
  dds_delete(w->writer);
  if (ended) delete w;
}

void destroy_topic(TopicImpl* t) {
  std::shared_ptr<EventWorker> worker = t->worker;
  // A topic without a worker has no callback to wait for and counts as ended.
  const bool ended = worker == nullptr || worker->stop([t] { delete t; });
  dds_delete(t->topic);
  if (ended) delete t;
}

void destroy_subscriber(SubscriberImpl* s) {
  for (ReaderImpl* r : take_all(s->mutex, s->readers)) destroy_reader(r);
  if (s->subscriber > 0) dds_delete(s->subscriber);
  DataReaderQos::finalize(&s->default_reader_qos);
  delete s;
}

void destroy_publisher(PublisherImpl* p) {
  for (WriterImpl* w : take_all(p->mutex, p->writers)) destroy_writer(w);
  if (p->publisher > 0) dds_delete(p->publisher);
  DataWriterQos::finalize(&p->default_writer_qos);
  delete p;
}

void destroy_participant(ParticipantImpl* p) {
  run_deleting_extensions(p);
  SubscriberImpl* builtin;
  {
    std::lock_guard<std::mutex> lock(p->mutex);
    builtin = p->builtin_subscriber;
    p->builtin_subscriber = nullptr;
  }
  for (SubscriberImpl* s : take_all(p->mutex, p->subscribers)) destroy_subscriber(s);
  if (builtin != nullptr) destroy_subscriber(builtin);
  for (PublisherImpl* pub : take_all(p->mutex, p->publishers)) destroy_publisher(pub);
  // Topics go after the readers and writers that use them, and before the participant record,
  // which deliver_topic reads through t->participant.
  for (TopicImpl* t : take_all(p->mutex, p->topics)) destroy_topic(t);
  dds_delete(p->participant);
  SubscriberQos::finalize(&p->default_subscriber_qos);
  PublisherQos::finalize(&p->default_publisher_qos);
  TopicQos::finalize(&p->default_topic_qos);
  delete p;
}

}  // namespace DDS::dcps
