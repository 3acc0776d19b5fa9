#include "base/base64.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xFF\xFE\x80", 4), "AP/+gA=="},
      {"\xFB\xFF", "+/8="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    std::string reused = "an older and longer text in the same string";
    Base64EncodeInto(c.bytes, reused);
    EXPECT_EQ(reused, c.text);
    auto decoded = Base64Decode(c.text);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, c.bytes);
  }
}

TEST(Base64, AcceptsWrappedAndUnpaddedText) {
  const struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"Zm9v\r\nYmFy\n", "foobar"},
      {" Zm 9v ", "foo"},
      {"Zg", "f"},
      {"Zm8", "fo"},
      {"Zg=\n=", "f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = Base64Decode(c.text);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, c.bytes);
  }
}

TEST(Base64, RejectsBadInput) {
  const struct Case {
    std::string text;
    const char* why;
  } cases[] = {
      {"Zm9v!", "outside the alphabet"},
      {"Zm9-", "outside the alphabet"},  // the URL alphabet is not this one
      {std::string("Zm\0v", 4), "outside the alphabet"},
      {"Z", "lone symbol"},
      {"Zm9vY", "lone symbol"},
      {"=Zm9", "misplaced"},
      {"Z===", "misplaced"},
      {"Zm9v=", "misplaced"},
      {"Zg=", "incomplete padding"},
      {"Zm8==", "too much padding"},
      {"Zg==Zg==", "after the padding"},
      {"Zh==", "stray bits"},
      {"Zm9=", "stray bits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = Base64Decode(c.text);
    ASSERT_FALSE(decoded.ok());
    EXPECT_NE(decoded.error().find(c.why), std::string::npos) << decoded.error();
  }
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    bytes += static_cast<char>(i * 7 + 3);
    auto decoded = Base64Decode(Base64Encode(bytes));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    ASSERT_EQ(*decoded, bytes) << "length " << bytes.size();
  }
}

// A stream whose source breaks after `good` bytes, as a file on a failing disk.
class BreakingBuffer : public std::streambuf {
 public:
  explicit BreakingBuffer(std::string good) : good_(std::move(good)) {
    setg(good_.data(), good_.data(), good_.data() + good_.size());
  }

 protected:
  int_type underflow() override { throw std::ios_base::failure("the disk went away"); }

 private:
  std::string good_;
};

TEST(Base64, EncodesAStreamsWholeContent) {
  // Around the reading chunk (3 x 64 KiB) and far past it, at an odd length.
  for (const size_t size : {size_t{0}, size_t{5}, size_t{196608}, size_t{196609}, size_t{1000001}}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 251);
    std::istringstream stream(bytes);
    stream.seekg(static_cast<std::streamoff>(size / 2));  // where it stands does not matter
    auto text = Base64OfStream(stream);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, Base64Encode(bytes));
  }
  BreakingBuffer breaking(std::string(100, 'x'));
  std::istream broken(&breaking);
  auto text = Base64OfStream(broken);
  ASSERT_FALSE(text.ok()) << "a shorter text came back: " << text.value_or("");
  EXPECT_NE(text.error().find("Reading a stream for base64 failed"), std::string::npos) << text.error();
}

}  // namespace
