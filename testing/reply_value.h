#pragma once
// A reply as the import holds it once read, made from the fields a reader
// writes but without a reply packet: for running the import's steps one at
// a time.
#include <string>

#include "door/reply/reply.h"
#include "testing/replies.h"

namespace volmar::testing {

// The reply `r` as read from block `at` of a reply file, its text taken.
inline reply::Reply replyValue(const replies::Reply& r, long at = 2) {
  const std::string records = replies::replyRecords(r);
  reply::Reply value = reply::fromHeader(at, records.substr(0, 128));
  value.text = records.substr(128);
  return value;
}

}  // namespace volmar::testing
