#include "platform/pinyin.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kop {
namespace {

TEST(Pinyin, HanCharactersReadAsSyllablesAndInitialsTheRestStaysAsItIs) {
  struct Case {
    const char* text;
    const char* full;
    const char* initials;
  };
  const Case cases[] = {
      {"文件搜索.txt", "wenjiansousuo.txt", "wjss.txt"},
      {"文件2024.TXT", "wenjian2024.txt", "wj2024.txt"},
      {"报告-Final 版", "baogao-final ban", "bg-final b"},
      {"Ärger 日记", "Ärger riji", "Ärger rj"},
      // Characters with several readings get the one ICU gives a character
      // on its own, whatever the word around it; these pin it.
      {"银行", "yinxing", "yx"},
      {"重要", "zhongyao", "zy"},
      {"长城", "zhangcheng", "zc"},
      {"音乐", "yinle", "yl"},
      {"\xFF文", "\xFFwen", "\xFFw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PinyinReadings readings;
    ASSERT_TRUE(ReadPinyin(c.text, &readings));
    EXPECT_EQ(readings.full, c.full);
    EXPECT_EQ(readings.initials, c.initials);
  }
}

TEST(Pinyin, TextWithoutHanCharactersHasNoReading) {
  PinyinReadings readings;
  for (const char* text : {"", "report.txt", "Ärger", "カタカナ", "한국어"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ReadPinyin(text, &readings));
  }
}

// Threads that read at once get what one thread gets.
TEST(Pinyin, ThreadsReadAtOnce) {
  const std::string text = "北京上海广州深圳天津重庆成都武汉西安南京杭州苏州";
  PinyinReadings alone;
  ASSERT_TRUE(ReadPinyin(text, &alone));
  std::vector<std::thread> threads;
  std::vector<PinyinReadings> read(8);
  for (PinyinReadings& readings : read) {
    threads.emplace_back([&text, &readings] {
      for (int i = 0; i < 50; ++i) ReadPinyin(text, &readings);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const PinyinReadings& readings : read) {
    EXPECT_EQ(readings.full, alone.full);
    EXPECT_EQ(readings.initials, alone.initials);
  }
}

}  // namespace
}  // namespace kop
