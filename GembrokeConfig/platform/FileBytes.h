// A whole file's bytes in memory. Unlike a std::string, the buffer is not
// cleared before the read fills it (for a large file that would write every
// byte twice), and a large one is offered large pages where the system has
// them: touching a fresh page costs more than reading 4 KiB into it, so a
// 200 MB file read into 4 KiB pages spends most of its time in page faults.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace gembroke::platform::files {

// Asks the system to back [start, start + size) with large pages when it
// can; only a hint, nothing when the system offers none (each back end
// implements it beside prepareMemoryForWriting).
void adviseLargePages(void* start, std::size_t size) noexcept;

class FileBytes {
public:
    FileBytes() = default;
    explicit FileBytes(std::string_view text)
    {
        reserve(text.size());
        if (!text.empty()) std::memcpy(data_.get(), text.data(), text.size());
        size_ = text.size();
    }

    FileBytes(FileBytes&& other) noexcept
        : data_(std::move(other.data_)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0))
    {}
    FileBytes& operator=(FileBytes&& other) noexcept
    {
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        return *this;
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes() = default;

    std::string_view view() const noexcept { return {data_.get(), size_}; }
    char* data() noexcept { return data_.get(); }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }

    // Room for at least `capacity` bytes; the first size() are kept.
    void reserve(std::size_t capacity)
    {
        if (capacity <= capacity_) return;
        // Whole large pages for a large file: they are what the system hands
        // out anyway, and the next file, often a little longer (a target
        // after its input), then fits in the same buffer.
        constexpr std::size_t LargePage = std::size_t{2} << 20;
        if (capacity >= LargePage / 2) capacity = (capacity + LargePage - 1) / LargePage * LargePage;
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        adviseLargePages(grown.get(), capacity);
        if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_);
        data_ = std::move(grown);
        capacity_ = capacity;
    }

    // Counts the first `size` bytes (at most capacity()) as the content;
    // whatever was placed there stays as it is.
    void resize(std::size_t size) noexcept { size_ = size <= capacity_ ? size : capacity_; }

    void clear() noexcept { size_ = 0; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace gembroke::platform::files
