#pragma once
// Internal: Firebird messages. Reading result columns into values, and building an
// input message with the values' own types (Firebird converts them to the statement's).
#include <firebird/Interface.h>

#include <vector>

#include "platform/db/connection.h"
#include "platform/db/fb_client.h"

namespace platform::db::fb {

// Where and how a result column lies in the output message.
struct Slot {
    unsigned type = 0, length = 0, offset = 0, null_offset = 0;
    int scale = 0;
};

// The columns of an output message and where each lies in it.
void DescribeOutput(Firebird::IMessageMetadata* meta, std::vector<Column>& columns,
                    std::vector<Slot>& slots);

// One column of a fetched row; text blobs are read whole (in the given transaction).
Value ReadColumn(const Slot& slot, const unsigned char* buf, Firebird::IAttachment* att,
                 Firebird::ITransaction* tx);

class InputMessage {
  public:
    // Raises DbError when the count differs from the statement's parameters or a text
    // does not convert. Blob parameters are written in `tx`.
    InputMessage(Firebird::IMessageMetadata* server, const std::vector<Binding>& params,
                 Firebird::IAttachment* att, Firebird::ITransaction* tx);
    ~InputMessage();
    InputMessage(const InputMessage&) = delete;
    InputMessage& operator=(const InputMessage&) = delete;

    Firebird::IMessageMetadata* Meta() const { return meta_; }
    unsigned char* Data() { return buffer_.empty() ? nullptr : buffer_.data(); }

  private:
    Firebird::IMessageMetadata* meta_ = nullptr;
    std::vector<unsigned char> buffer_;
};

}  // namespace platform::db::fb
