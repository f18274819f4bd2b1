/*
 * Implements bit fields that read and write their bits inside a word. A root keeps its word in
 * own_word_, while a child reads its parent's value and writes through the parent's setValue, so a
 * write to a child is masked into each ancestor in turn up to the root. Geometry is checked on
 * creation and on every change, and addChild checks bounds, cycles and depth before it links a
 * child. Symbols, bytes and text forms are all derived from value(), and display lays out a field
 * and its direct children in aligned columns.
 */
#include "register_model/bit_field.h"

#include <algorithm>
#include <cstdio>

#include "base/errors.h"

namespace valdane {

namespace {

std::uint64_t maskOf(unsigned length) {
    // Length 64 is a separate case because shifting 1 left by 64 is undefined; length 3 gives
    // 0b111 = 7.
    return length >= 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << length) - 1);
}

void checkGeometry(unsigned length, unsigned position) {
    // Example: length 8 at position 57 ends at bit 64 and is refused.
    if (length < 1 || length > BitField::kMaxLength || position + length > BitField::kMaxLength)
        throw ValueError("A bit field needs a length of 1 to 64 bits that ends within bit 63.");
}

std::string padRight(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string padLeft(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

}  // namespace

std::string hexText(std::uint64_t value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
    return buf;
}

std::string binaryString(std::uint64_t value, unsigned width, std::optional<unsigned> cluster_length) {
    unsigned cluster = cluster_length.value_or(width);
    if (cluster == 0) cluster = 1;
    if (width == 0) width = 1;
    // The width is rounded up to a whole number of groups: value 5, width 6 and cluster 4 become
    // width 8, giving "0000.0101".
    if (width % cluster != 0) width += cluster - width % cluster;
    std::string out;
    out.reserve(width + width / cluster);
    for (unsigned i = 0; i < width; ++i) {
        unsigned bit = width - 1 - i;
        if (i != 0 && i % cluster == 0) out.push_back('.');
        // Bits above 63 are written as 0.
        out.push_back(bit < 64 && ((value >> bit) & 1u) ? '1' : '0');
    }
    return out;
}

BitField::BitField(Key, std::string name, unsigned length, unsigned position, CipherPtr cipher)
    : name_(std::move(name)), length_(length), position_(position), cipher_(std::move(cipher)) {}

BitFieldPtr BitField::create(std::string name, unsigned length, unsigned position, CipherPtr cipher) {
    checkGeometry(length, position);
    return std::make_shared<BitField>(Key{}, std::move(name), length, position, std::move(cipher));
}

BitFieldPtr BitField::create(std::string name, unsigned length, unsigned position, std::optional<Cipher> cipher) {
    // A given table is moved into a shared table that cannot change; an empty optional means the
    // field has no table.
    return create(std::move(name), length, position,
                  cipher ? std::make_shared<const Cipher>(std::move(*cipher)) : CipherPtr{});
}

void BitField::setLength(unsigned length) {
    // The new length is checked against the current position before it is stored, so a refused
    // change leaves the field as it was.
    checkGeometry(length, position_);
    length_ = length;
}

void BitField::setPosition(unsigned position) {
    checkGeometry(length_, position);
    position_ = position;
}

std::uint64_t BitField::maxValue() const { return maskOf(length_); }

std::uint64_t BitField::word() const {
    // While the parent lives, its value is this field's word; after the parent is gone, own_word_
    // is used.
    if (auto p = parent_.lock()) return p->value();
    return own_word_;
}

void BitField::setWord(std::uint64_t word) {
    if (auto p = parent_.lock())
        p->setValue(word);
    else
        own_word_ = word;
}

// Example: position 4, length 3 and word 0xF0 give (0xF0 >> 4) & 7 = 7.
std::uint64_t BitField::value() const { return (word() >> position_) & maskOf(length_); }

void BitField::setValue(std::uint64_t value) {
    if (value > maxValue()) throw ValueError(kExceedsLength);
    std::uint64_t mask = maskOf(length_) << position_;
    // Example: length 3, position 4, word 0xFF and value 2 give mask 0x70 and w = 0x8F | 0x20 =
    // 0xAF.
    std::uint64_t w = (word() & ~mask) | ((value << position_) & mask);
    // The parent may be narrower than the child claims if the child's geometry was changed
    // after it was added; the parent's own range check then refuses the write.
    setWord(w);
}

void BitField::setSymbol(std::string_view text) {
    if (cipher_) {
        // Symbols are compared in table order, and the first exact match wins; a field without a
        // table always throws.
        for (const auto& [number, symbol] : *cipher_) {
            if (symbol == text) {
                setValue(number);
                return;
            }
        }
    }
    throw ValueError(std::string(text) + " is an unknown symbol.");
}

bool BitField::isAncestorOrSelf(const BitField* other) const {
    // Walks up through the weak parent links until it reaches a root.
    for (const BitField* f = this; f; ) {
        if (f == other) return true;
        auto p = f->parent_.lock();
        f = p.get();
    }
    return false;
}

unsigned BitField::levelsAbove() const {
    unsigned levels = 0;
    for (auto p = parent_.lock(); p; p = p->parent_.lock()) ++levels;
    return levels;
}

unsigned BitField::height() const {
    // Bounded by kMaxDepth: every tree was built through addChild.
    unsigned below = 0;
    for (const auto& entry : children_) below = std::max(below, entry.second->height());
    return below + 1;
}

void BitField::addChild(const BitFieldPtr& child) {
    if (!child) throw TypeError("addChild needs a BitField.");
    if (length_ < child->position_ + child->length_)
        throw ValueError("Bitfield '" + child->name_ + "' is out of bounds.");
    // A field cannot hold itself or one of its own ancestors: the tree would have no root.
    if (isAncestorOrSelf(child.get()))
        throw ValueError("Bitfield '" + child->name_ + "' cannot be a child of itself or of its own descendant.");
    // The fields above this one, this field itself and the child's own levels together must stay
    // within kMaxDepth; a root taking a child of height 256 reaches 257 and is refused.
    if (levelsAbove() + 1 + child->height() > kMaxDepth)
        throw ValueError("Bitfield '" + child->name_ + "' would make the tree deeper than " +
                         std::to_string(kMaxDepth) + " levels.");
    // A child whose name is already present replaces the old entry in its place, so the order of
    // the children is kept.
    child->parent_ = weak_from_this();
    for (auto& entry : children_) {
        if (entry.first == child->name_) {
            entry.second = child;
            return;
        }
    }
    if (children_.empty()) children_.reserve(4);
    children_.emplace_back(child->name_, child);
}

BitFieldPtr BitField::child(std::string_view name) const {
    for (const auto& entry : children_)
        if (entry.first == name) return entry.second;
    return nullptr;
}

BitFieldPtr BitField::childOrThrow(std::string_view name) const {
    auto c = child(name);
    if (!c) throw KeyError(std::string(name));
    return c;
}

std::optional<std::string> BitField::cipher() const {
    if (!cipher_) return std::nullopt;
    std::uint64_t v = value();
    // Returns the symbol of the first entry that matches the current value.
    for (const auto& [number, symbol] : *cipher_)
        if (number == v) return symbol;
    throw KeyError(std::to_string(v));
}

Bytes BitField::toBytes() const {
    unsigned count = (length_ + 7) / 8;
    std::uint64_t v = value();
    Bytes out(count, '\0');
    for (unsigned i = 0; i < count; ++i) {
        unsigned shift = 8 * (count - 1 - i);
        // Example: length 12 and value 0xABC give two bytes, 0x0A and then 0xBC.
        out[i] = static_cast<char>(shift < 64 ? (v >> shift) & 0xFF : 0);
    }
    return out;
}

void BitField::fromBytes(std::string_view bytes) {
    std::uint64_t number = 0;
    for (unsigned char c : bytes) {
        // Before each shift, a nonzero top byte would be pushed out, so the call throws; leading
        // zero bytes pass, and empty input writes 0.
        if (number >> 56) throw ValueError(kExceedsLength);
        number = (number << 8) | c;
    }
    setValue(number);
}

std::string BitField::text() const {
    if (cipher_) {
        std::uint64_t v = value();
        for (const auto& [number, symbol] : *cipher_)
            if (number == v) return symbol;
        return "Undefined";
    }
    // Without a table, a one-bit field reads as True or False; wider fields have no text.
    if (length_ == 1) return value() ? "True" : "False";
    return "";
}

std::string BitField::display() const {
    // Each column is as wide as the widest entry among this field and its direct children.
    std::size_t n = name_.size(), h = hexText(value()).size(), t = text().size();
    for (const auto& [key, c] : children_) {
        n = std::max(n, c->name_.size());
        h = std::max(h, hexText(c->value()).size());
        t = std::max(t, c->text().size());
    }
    auto columns = [&](const BitField& f) {
        return padRight(f.name_, n) + " " + padLeft(hexText(f.value()), h) + " " + padRight(f.text(), t);
    };
    std::string out = toBinaryString() + " " + columns(*this);
    for (const auto& [key, c] : children_) {
        // Spaces before and after each child's bits put them under its bits in the parent's row: a
        // child of length 3 at position 2 in an 8-bit parent gets 3 spaces, 3 bits and 2 spaces.
        std::size_t left = length_ >= c->length_ + c->position_ ? length_ - c->length_ - c->position_ : 0;
        out += "\n" + std::string(left, ' ') + c->toBinaryString() + std::string(c->position_, ' ') + " " +
               columns(*c);
    }
    return out;
}

BitFieldPtr BitField::deepCopy() const {
    auto copy = std::make_shared<BitField>(Key{}, name_, length_, position_, cipher_);
    copy->own_word_ = value() << position_;  // the copy is a root with the source's value
    for (const auto& [key, c] : children_) {
        auto cc = c->deepCopy();
        // The children are linked directly, without addChild's checks, and each one then reads its
        // value from the copy's word.
        cc->parent_ = copy;
        copy->children_.emplace_back(key, cc);
    }
    return copy;
}

}  // namespace valdane
