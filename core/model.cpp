#include "core/model.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text.h"

namespace pimo::model {

std::string new_id() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // An id that is not random could collide with existing records: stop instead.
            std::fprintf(stderr, "could not retrieve random bytes for uuid: %s\n", std::strerror(errno));
            std::abort();
        }
        got += static_cast<std::size_t>(n);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string id(32, '0');
    for (int i = 0; i < 16; ++i) {
        id[2 * i] = text::kHexDigits[bytes[i] >> 4];
        id[2 * i + 1] = text::kHexDigits[bytes[i] & 15];
    }
    return id;
}

RareText::RareText(std::string text)
    : text_(text.empty() ? nullptr : std::make_unique<std::string>(std::move(text))) {}

RareText::RareText(const RareText& other)
    : text_(other.text_ != nullptr ? std::make_unique<std::string>(*other.text_) : nullptr) {}

RareText& RareText::operator=(const RareText& other) {
    if (this != &other) text_ = other.text_ != nullptr ? std::make_unique<std::string>(*other.text_) : nullptr;
    return *this;
}

const std::string& RareText::empty_text() noexcept {
    static const std::string none;
    return none;
}

SharedFormat::SharedFormat(const TextFormat& value) : node_(new Node{1, value}) {}

SharedFormat::SharedFormat(TextFormat&& value) : node_(new Node{1, std::move(value)}) {}

SharedFormat& SharedFormat::operator=(const SharedFormat& other) noexcept {
    // Taken first: releasing this one's value clears it, and `other` may be this very object.
    Node* const node = other.node_;
    other.retain();
    release();
    node_ = node;
    return *this;
}

SharedFormat& SharedFormat::operator=(SharedFormat&& other) noexcept {
    if (this != &other) {
        release();
        node_ = std::exchange(other.node_, nullptr);
    }
    return *this;
}

void SharedFormat::release() noexcept {
    if (node_ != nullptr && node_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node_;
    node_ = nullptr;
}

TextFormat& SharedFormat::mut() {
    // A value held by this one alone is changed in place: no other holder can
    // start sharing it meanwhile, since that would need this very object.
    if (node_ == nullptr || node_->holders.load(std::memory_order_acquire) != 1) {
        Node* clone = new Node{1, get()};
        release();
        node_ = clone;
    }
    return node_->value;
}

const TextFormat& SharedFormat::default_value() noexcept {
    static const TextFormat value;
    return value;
}

}  // namespace pimo::model
