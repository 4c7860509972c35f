// The delta engine's file layer: ring buffer wrap-around, the buffered
// channel's reads and writes, descriptors and asynchronous appends.
#include <gtest/gtest.h>

#include <cstring>

#include "RsFileIO.h"
#include "support/rs_test_support.h"

namespace {

// A ring of 8 holding bytes at positions 6, 7, 0, 1.
void fillWrapped(buffer_t& b) {
    // The six x's are only there to advance the start: once they are drained, A and B remain at
    // positions 6 and 7, and the next two bytes have to continue at 0.
    const char first[] = "xxxxxxAB";
    ASSERT_EQ(buffer_copy_in(b, first, 8), 8u);
    char sink[8];
    // Six bytes are taken and not all eight, because an emptied ring restarts at 0 and the wrap
    // would be lost.
    ASSERT_EQ(buffer_copy_out(b, sink, 6), 6u);
    ASSERT_EQ(buffer_copy_in(b, "CD", 2), 2u);
    ASSERT_EQ(b.start, 6u);
    ASSERT_EQ(buffer_size(b), 4u);
}

TEST(RingBuffer, CopyOutAcrossTheWrap) {
    buffer_t b(8);
    fillWrapped(b);
    char out[3];
    // The copy joins two pieces: A and B from positions 6 and 7, then C from 0. The start moves to
    // (6 + 3) mod 8 = 1.
    EXPECT_EQ(buffer_copy_out(b, out, 3), 3u);
    EXPECT_EQ(std::string(out, 3), "ABC");
    EXPECT_EQ(b.start, 1u);
    EXPECT_EQ(buffer_size(b), 1u);
    // Taking the last byte empties the ring, which restarts at 0.
    EXPECT_EQ(buffer_copy_out(b, out, 3), 1u);
    EXPECT_EQ(out[0], 'D');
    EXPECT_EQ(b.start, 0u);
}

TEST(RingBuffer, CopyInStopsAtCapacityAndDefaultCapacity) {
    buffer_t b(4);
    // Too much input is cut short, not refused: four of the six bytes fit and the returned count
    // says so.
    EXPECT_EQ(buffer_copy_in(b, "abcdef", 6), 4u);
    EXPECT_TRUE(buffer_is_full(b));
    EXPECT_EQ(buffer_left(b), 0u);
    buffer_clear(b);
    EXPECT_EQ(buffer_size(b), 0u);
    // A requested capacity of 0 selects the default.
    buffer_t d(0);
    EXPECT_EQ(d.capacity, 8192u);
}

TEST(RingBuffer, ResizeOnlyWhenEmpty) {
    buffer_t b(4);
    EXPECT_EQ(buffer_resize(b, 2), 0);
    buffer_copy_in(b, "a", 1);
    // A single held byte is enough to refuse the new capacity; after the clear the same call
    // succeeds.
    EXPECT_EQ(buffer_resize(b, 16), -1);
    buffer_clear(b);
    EXPECT_EQ(buffer_resize(b, 16), 0);
    EXPECT_EQ(b.capacity, 16u);
}

class FileIO : public ScratchDir {};

TEST_F(FileIO, WriteFdWritesBothPiecesInOrder) {
    buffer_t b(8);
    fillWrapped(b);
    fd_t fd;
    ASSERT_EQ(fd_open_write(path("out").c_str(), fd), 0);
    // The held bytes lie in two pieces, 6 to 7 and 0 to 1. Success is 0, not a byte count, and
    // leaves the ring empty.
    EXPECT_EQ(buffer_write_fd(b, fd.fd), 0);
    EXPECT_EQ(buffer_size(b), 0u);
    fd_close(fd);
    EXPECT_EQ(readBytes(path("out")), "ABCD");
}

TEST_F(FileIO, ReadFdOnFullRingAndAtEnd) {
    writeBytes(path("in"), "0123456789");
    fd_t fd;
    ASSERT_EQ(fd_open_read(path("in").c_str(), fd), 0);
    buffer_t b(4);
    ASSERT_EQ(buffer_read_fd(b, fd.fd), 0);
    EXPECT_EQ(buffer_size(b), 4u);
    // The result is 0 here as well, so a caller has to look at the ring's size to learn whether
    // bytes arrived.
    EXPECT_EQ(buffer_read_fd(b, fd.fd), 0);  // full: nothing read
    EXPECT_EQ(buffer_size(b), 4u);
    char out[4];
    // Taking '0' leaves "123" and one free byte, which the next read fills with '4', the file's
    // next byte.
    buffer_copy_out(b, out, 1);
    // Held bytes not wrapped: moved to the front, then filled behind.
    ASSERT_EQ(buffer_read_fd(b, fd.fd), 0);
    buffer_copy_out(b, out, 4);
    EXPECT_EQ(std::string(out, 4), "1234");
    // Offset 10 is the end of the ten-byte file: reading there succeeds with 0 and adds nothing.
    ASSERT_EQ(fd_seek(fd, 10), 0);
    EXPECT_EQ(buffer_read_fd(b, fd.fd), 0);
    EXPECT_EQ(buffer_size(b), 0u);
    fd_close(fd);
}

TEST_F(FileIO, BioReadIsExactOrFails) {
    writeBytes(path("in"), "abcdefghijklmn");
    fd_t fd;
    ASSERT_EQ(fd_open_read(path("in").c_str(), fd), 0);
    fd_bio_t bio;
    // A ring of 3 is smaller than the later requests, so they cannot be served from it alone.
    ASSERT_EQ(fd_bio_load(bio, fd, 3), 0);
    char out[16];
    ASSERT_EQ(fd_bio_read(bio, out, 2), 0);
    EXPECT_EQ(std::string(out, 2), "ab");
    // More than the ring holds: the rest comes straight from the file.
    ASSERT_EQ(fd_bio_read(bio, out, 8), 0);
    EXPECT_EQ(std::string(out, 8), "cdefghij");
    // Of the 14 bytes, 2 + 8 are consumed. A request for 10 fails as a whole instead of returning
    // a short count.
    EXPECT_EQ(fd_bio_read(bio, out, 10), -1);  // only 4 bytes left
    fd_bio_unload(bio);
    fd_close(fd);
}

TEST_F(FileIO, BioWriteLargerThanRingKeepsOrder) {
    fd_t fd;
    ASSERT_EQ(fd_open_write(path("out").c_str(), fd), 0);
    fd_bio_t bio;
    ASSERT_EQ(fd_bio_load(bio, fd, 4), 0);
    ASSERT_EQ(fd_bio_write(bio, "ab", 2), 0);
    // Six bytes exceed the ring of 4. Anything still held from "ab" has to reach the file before
    // them, or the order breaks.
    ASSERT_EQ(fd_bio_write(bio, "cdefgh", 6), 0);
    ASSERT_EQ(fd_bio_write(bio, "ij", 2), 0);
    // The last two bytes may still sit in the ring, so the flush comes before the unload and the
    // close.
    ASSERT_EQ(fd_bio_flush(bio), 0);
    fd_bio_unload(bio);
    fd_close(fd);
    EXPECT_EQ(readBytes(path("out")), "abcdefghij");
}

TEST_F(FileIO, DescriptorsAndAsynchronousAppends) {
    fd_t closed;
    EXPECT_FALSE(fd_is_open(closed));
    // Closing a descriptor that was never opened reports failure and leaves it at -1.
    EXPECT_EQ(fd_close(closed), -1);
    EXPECT_EQ(closed.fd, -1);
    EXPECT_EQ(fd_open_read(path("missing").c_str(), closed), -1);
    EXPECT_EQ(fd_sync(closed), -1);

    writeBytes(path("out"), "old content");
    fd_t fd;
    ASSERT_EQ(fd_open_write(path("out").c_str(), fd), 0);  // truncates
    fd_aio_t aio;
    ASSERT_EQ(fd_aio_write(aio, fd, "first ", 6), 0);
    // The wait returns the number of bytes written, and it finishes each write before the same aio
    // object is used again.
    EXPECT_EQ(fd_aio_wait(aio), 6);
    ASSERT_EQ(fd_aio_write(aio, fd, "second", 6), 0);
    EXPECT_EQ(fd_aio_wait(aio), 6);
    EXPECT_EQ(fd_sync(fd), 0);
    uint64_t size = 0;
    EXPECT_EQ(fd_stat(fd, size), 0);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(fd_close(fd), 0);
    EXPECT_EQ(readBytes(path("out")), "first second");
}

TEST_F(FileIO, SeekRefusesOffsetsBeyondOffT) {
    writeBytes(path("in"), "x");
    fd_t fd;
    ASSERT_EQ(fd_open_read(path("in").c_str(), fd), 0);
    // As a signed 64-bit offset this value would turn into -1, so it has to be refused. Offset 1,
    // the end of the one-byte file, is valid.
    EXPECT_EQ(fd_seek(fd, UINT64_MAX), -1);
    EXPECT_EQ(fd_seek(fd, 1), 0);
    fd_close(fd);
}

}  // namespace
