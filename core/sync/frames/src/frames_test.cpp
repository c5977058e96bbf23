#include "morva/sync/frames.h"

#include <gtest/gtest.h>

namespace morva::sync::frames {
namespace {

using F = ServerFrame;

TEST(ClientFrame, WritesCompactTextWithTheTagFirst) {
  struct Case {
    ClientFrame frame;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{ClientFrame::Sync{42}}, R"({"t":"sync","since":42})"},
      {{ClientFrame::Sync{-1}}, R"({"t":"sync","since":-1})"},
      {{ClientFrame::Update{"a\"b\\c\n\x01\xc3\xa9"}}, "{\"t\":\"update\",\"u\":\"a\\\"b\\\\c\\n\\u0001\xc3\xa9\"}"},
      {{ClientFrame::UpdateRef{"blob-1"}}, R"({"t":"update.ref","r":"blob-1"})"},
      {{ClientFrame::Awareness{"AAE="}}, R"({"t":"awareness","a":"AAE="})"},
  };
  for (const auto& c : cases) {
    auto text = c.frame.to_json();
    ASSERT_TRUE(text) << c.text;
    EXPECT_EQ(*text, c.text);
  }
}

TEST(ServerFrame, ReadsEveryVariant) {
  auto batch = F::parse(R"({"t":"batch","updates":[{"seq":1,"u":"x"},{"seq":2,"r":"b","other":[1]}]})");
  ASSERT_TRUE(batch) << batch.error().text();
  const auto& rows = std::get<F::Batch>(batch->frame).updates;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (ServerRow{1, "x", std::nullopt}));
  EXPECT_EQ(rows[1], (ServerRow{2, std::nullopt, "b"}));

  auto update = F::parse(R"({"t":"update","seq":7,"u":null,"r":"b1"})");
  ASSERT_TRUE(update);
  const auto& u = std::get<F::Update>(update->frame);
  EXPECT_EQ(u.seq, 7);
  EXPECT_FALSE(u.u);
  EXPECT_EQ(u.r, "b1");

  auto bare = F::parse(R"({"t":"update","seq":7})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(std::get<F::Update>(bare->frame).u || std::get<F::Update>(bare->frame).r);

  auto ack = F::parse(R"({"seq":-3,"t":"ack","extra":true})");
  ASSERT_TRUE(ack);
  EXPECT_EQ(std::get<F::Ack>(ack->frame).seq, -3);

  auto array_ack = F::parse(R"(["ack",5])");
  ASSERT_TRUE(array_ack) << array_ack.error().text();
  EXPECT_EQ(std::get<F::Ack>(array_ack->frame).seq, 5);

  auto synced = F::parse("{\"t\":\"synced\",\"upto\":9} \n");
  ASSERT_TRUE(synced);
  EXPECT_EQ(std::get<F::Synced>(synced->frame).upto, 9);

  auto snapshot = F::parse(R"({"t":"snapshot","blobId":"s1","upto":3})");
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(std::get<F::Snapshot>(snapshot->frame).blob_id, "s1");
  EXPECT_EQ(std::get<F::Snapshot>(snapshot->frame).upto, 3);

  auto awareness = F::parse(R"({"t":"awareness","a":"AAE="})");
  ASSERT_TRUE(awareness);
  EXPECT_EQ(std::get<F::Awareness>(awareness->frame).a, "AAE=");

  auto error = F::parse(R"({"t":"error"})");
  ASSERT_TRUE(error);
  EXPECT_EQ(std::get<F::Error>(error->frame).message, "");

  auto empty_batch = F::parse(R"({"t":"batch","updates":[]})");
  ASSERT_TRUE(empty_batch);
  EXPECT_TRUE(std::get<F::Batch>(empty_batch->frame).updates.empty());
}

TEST(ServerFrame, RefusesMalformedFramesWithTheReadersText) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"t":"ack"})", "missing field `seq`"},
      {R"({"t":"snapshot","upto":3})", "missing field `blobId`"},
      {R"({"t":"synced"})", "missing field `upto`"},
      {R"({"t":"ACK","seq":1})",
       "unknown variant `ACK`, expected one of `batch`, `update`, `ack`, `synced`, `snapshot`, `awareness`, `error`"},
      {R"({"t":"ack","seq":1.0})", "invalid type: floating point `1.0`, expected i64"},
      {R"({"t":"ack","seq":"1"})", "invalid type: string \"1\", expected i64"},
      {R"({"t":"ack","seq":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"t":"batch","updates":[{"u":"x"}]})", "missing field `seq`"},
      {R"({"seq":1})", "missing field `t`"},
      {R"({"t":"ack","t":"ack","seq":1})", "duplicate field `t`"},
      {R"({"t":"ack","seq":1,"seq":2})", "duplicate field `seq`"},
      {R"({"t":"ack","seq":1}{"t":"ack","seq":2})", "trailing characters"},
      {R"("ack")", "invalid type: string \"ack\", expected internally tagged enum ServerFrame"},
      {"", "EOF while parsing a value"},
  };
  for (const auto& c : cases) {
    auto frame = F::parse(c.text);
    ASSERT_FALSE(frame) << c.text;
    EXPECT_NE(frame.error().text().find(c.error), std::string::npos) << c.text << " -> " << frame.error().text();
  }
}

TEST(ServerFrame, DeepNestingIsAnErrorNotACrash) {
  std::string text = R"({"t":"batch","updates":[{"seq":1,"x":)" + std::string(100000, '[') + "}]}";
  EXPECT_FALSE(F::parse(text));
}

}  // namespace
}  // namespace morva::sync::frames
