#include "core/SpscRing.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

namespace {

std::size_t roundUp(std::size_t value, std::size_t unit) { return ((value + unit - 1) / unit) * unit; }

// Whole 4096-byte pages that are also whole system pages (the mirror needs the latter).
std::size_t pageUnit() {
    const long sys = sysconf(_SC_PAGESIZE);
    return std::lcm<std::size_t>(4096, sys > 0 ? static_cast<std::size_t>(sys) : 4096);
}

}  // namespace

SpscRing::SpscRing(std::size_t minimumBytes) {
    capacity_ = roundUp(std::max<std::size_t>(minimumBytes, 1), pageUnit());

    // One anonymous file mapped twice into a reserved range of twice the capacity.
    const int fd = memfd_create("kelmora-ring", MFD_CLOEXEC);
    if (fd < 0) throw std::bad_alloc();
    if (ftruncate(fd, static_cast<off_t>(capacity_)) != 0) {
        close(fd);
        throw std::bad_alloc();
    }
    void* reserved = mmap(nullptr, capacity_ * 2, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) {
        close(fd);
        throw std::bad_alloc();
    }
    auto* base = static_cast<std::uint8_t*>(reserved);
    void* first = mmap(base, capacity_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
    void* second = mmap(base + capacity_, capacity_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
    close(fd);
    if (first == MAP_FAILED || second == MAP_FAILED) {
        munmap(reserved, capacity_ * 2);
        throw std::bad_alloc();
    }
    base_ = base;
    // Touch every page now, so no page fault lands on the audio thread.
    std::memset(base_, 0, capacity_);
}

SpscRing::~SpscRing() {
    if (base_) munmap(base_, capacity_ * 2);
}

std::size_t SpscRing::fillBytes() const {
    // The tail first: it never passes the head, so the head loaded after it is at least as far.
    // The count can be stale in the caller's favour only; a consumer and producer that both moved
    // in between could make it look larger than the ring, hence the bound.
    const std::uint64_t read = tail_.load(std::memory_order_acquire);
    const std::uint64_t written = head_.load(std::memory_order_acquire);
    return std::min<std::size_t>(std::size_t(written - read), capacity_);
}

void* SpscRing::head(std::size_t* availableBytes) {
    const std::uint64_t written = head_.load(std::memory_order_relaxed);  // our own
    const std::size_t space = capacity_ - std::size_t(written - tail_.load(std::memory_order_acquire));
    if (availableBytes) *availableBytes = space;
    return space == 0 ? nullptr : base_ + headOffset_;
}

void SpscRing::produce(std::size_t bytes) {
    headOffset_ += bytes;
    if (headOffset_ >= capacity_) headOffset_ -= capacity_;
    head_.store(head_.load(std::memory_order_relaxed) + bytes, std::memory_order_release);
}

bool SpscRing::write(const void* src, std::size_t bytes) {
    std::size_t space = 0;
    void* dst = head(&space);
    if (bytes == 0) return true;
    if (!dst || space < bytes) return false;
    std::memcpy(dst, src, bytes);
    produce(bytes);
    return true;
}

const void* SpscRing::tail(std::size_t* availableBytes) {
    const std::uint64_t read = tail_.load(std::memory_order_relaxed);  // our own
    const std::size_t filled = std::size_t(head_.load(std::memory_order_acquire) - read);
    if (availableBytes) *availableBytes = filled;
    return filled == 0 ? nullptr : base_ + tailOffset_;
}

void SpscRing::consume(std::size_t bytes) {
    tailOffset_ += bytes;
    if (tailOffset_ >= capacity_) tailOffset_ -= capacity_;
    tail_.store(tail_.load(std::memory_order_relaxed) + bytes, std::memory_order_release);
}

std::size_t SpscRing::read(void* dst, std::size_t bytes) {
    std::size_t filled = 0;
    const void* src = tail(&filled);
    const std::size_t n = std::min(bytes, filled);
    if (!src || n == 0) return 0;
    std::memcpy(dst, src, n);
    consume(n);
    return n;
}

void SpscRing::clear() {
    std::size_t filled = 0;
    tail(&filled);
    if (filled) consume(filled);
}

void SpscRing::reset() {
    headOffset_ = 0;
    tailOffset_ = 0;
    head_.store(0, std::memory_order_release);
    tail_.store(0, std::memory_order_release);
}

bool writeStereoPair(SpscRing& left, SpscRing& right, const float* leftSamples, const float* rightSamples,
                     std::size_t frames) {
    const std::size_t bytes = frames * sizeof(float);
    if (left.freeBytes() < bytes || right.freeBytes() < bytes) return false;
    // Room can only grow now (the consumer frees, nobody else produces): both writes succeed.
    left.write(leftSamples, bytes);
    right.write(rightSamples, bytes);
    return true;
}

std::size_t stereoPairFillFrames(const SpscRing& left, const SpscRing& right) {
    return std::min(left.fillBytes(), right.fillBytes()) / sizeof(float);
}

std::size_t readStereoPair(SpscRing& left, SpscRing& right, float* leftSamples, float* rightSamples,
                           std::size_t frames) {
    const std::size_t n = std::min(frames, stereoPairFillFrames(left, right));
    if (n == 0) return 0;
    left.read(leftSamples, n * sizeof(float));
    right.read(rightSamples, n * sizeof(float));
    return n;
}
