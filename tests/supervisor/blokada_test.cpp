// A job's lock: any job name is one lock (slashes, Polish letters, a name past the
// system's file name length), a second taker is refused and told the holder.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QTemporaryDir>

#include "tools/supervisor/blokada.h"

namespace {

TEST(BlokadaZadania, AnyNameIsOneLockAndNamesItsHolder) {
  QTemporaryDir dir;
  const QString dluga = QString("Kasa zażółć gęślą jaźń ").repeated(12);
  for (const QString &nazwa : {QString("Kasa 7"), QString("../a/b"), dluga}) {
    SCOPED_TRACE(nazwa.left(40).toStdString());
    BlokadaZadania pierwsza(dir.path(), nazwa);
    ASSERT_TRUE(pierwsza.zajecie()) << pierwsza.blad().toStdString();
    BlokadaZadania druga(dir.path(), nazwa);
    EXPECT_FALSE(druga.zajecie());
    EXPECT_TRUE(druga.blad().isEmpty());
    EXPECT_EQ(druga.wlasciciel(), ::getpid());
    EXPECT_FALSE(BlokadaZadania::wolne(dir.path(), nazwa));
    // Another job's lock is another.
    BlokadaZadania inna(dir.path(), nazwa + "x");
    EXPECT_TRUE(inna.zajecie());
    pierwsza.zwolnienie();
    EXPECT_TRUE(BlokadaZadania::wolne(dir.path(), nazwa));
    EXPECT_TRUE(druga.zajecie());
  }
}

}  // namespace
