// What the options take and what the broker is sent, without a broker: the forms of a broker's
// location (and the ones refused), topic levels, a reading with values not read, and the
// calendar arithmetic of the reading's time against Qt's.
#include <gtest/gtest.h>

#include <QDateTime>
#include <cmath>

#include "support/CivilTime.h"
#include "support/DateTime.h"
#include "telemetry/TelemetryMessages.h"
#include "telemetry/TelemetrySettings.h"

namespace {

TEST(TelemetrySettings, LocationsAreReadAndPasswordsRefused) {
    struct TCase {
        const char* Text;
        bool Tls;
        const char* User;
        const char* Host;
        int Port;
    };
    for (const TCase& c : {TCase{"mqtt://broker.lab", false, "", "broker.lab", 1883},
                           TCase{"mqtts://bench@broker.lab/", true, "bench", "broker.lab", 8883},
                           TCase{"mqtt://[::1]:1884", false, "", "::1", 1884},
                           TCase{"mqtts://10.0.0.2:443", true, "", "10.0.0.2", 443}}) {
        const TMqttLocationRead read = ReadMqttLocation(c.Text);
        ASSERT_TRUE(read.Location) << c.Text << ": " << read.Error;
        EXPECT_EQ(read.Location->Tls, c.Tls);
        EXPECT_EQ(read.Location->User, c.User);
        EXPECT_EQ(read.Location->Host, c.Host);
        EXPECT_EQ(read.Location->Port, c.Port);
        EXPECT_EQ(ReadMqttLocation(read.Location->Text()).Location->Port, c.Port);
    }
    for (const char* refused :
         {"mqtt://bench:secret@broker", "http://broker", "broker:1883", "mqtt://", "mqtt://:1883",
          "mqtt://broker:0", "mqtt://broker:65536", "mqtt://broker:x", "mqtt://broker/topic",
          "mqtt://bro ker", "mqtt://[::1"}) {
        const TMqttLocationRead read = ReadMqttLocation(refused);
        EXPECT_FALSE(read.Location) << refused;
        EXPECT_FALSE(read.Error.empty()) << refused;
    }
    EXPECT_NE(ReadMqttLocation("mqtt://u:p@h").Error.find("password"), std::string::npos);
}

TEST(TelemetryMessages, TopicsKeepOnlyPlainCharacters) {
    const TTelemetryTopics topics("bench 3.lab/ä", "ttyUSB0");
    EXPECT_EQ(topics.Status, "kelvo/bench_3_lab___/ttyUSB0/status");
    EXPECT_EQ(topics.Reading, "kelvo/bench_3_lab___/ttyUSB0/reading");
    EXPECT_EQ(TopicLevel("a+b#c"), "a_b_c");  // no wildcards reach a topic
}

TEST(TelemetryMessages, ValuesNotReadAreNullAndTheTimeCarriesItsOffset) {
    TDeviceReading r{};
    r.TimeStamp = 46364.5;  // 2026-12-08 12:00:00
    r.UtcOffset = -210;
    r.Voltage = r.Current = r.AmpHours = r.Power = r.WattHours = -1.0f;
    r.TestTime = -1;
    r.Temperature = -1;
    r.Status = -1;
    EXPECT_EQ(ReadingJson(r, std::nullopt),
              "{\"time\":\"2026-12-08T12:00:00-03:30\",\"voltage_v\":null,\"current_a\":null,"
              "\"power_w\":null,\"ah\":null,\"wh\":null,\"temperature_c\":null,"
              "\"test_time_s\":null,\"running\":null,\"cell\":null}");
    r.Voltage = 3.7f;
    r.Temperature = 0;
    r.Status = 1;
    const std::string json = ReadingJson(r, std::string("C\"1"));
    EXPECT_NE(json.find("\"voltage_v\":3.700,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"temperature_c\":0,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"running\":true,\"cell\":\"C\\\"1\"}"), std::string::npos) << json;
}

// The calendar against Qt's own arithmetic from day 0 (30 December 1899), both ways. The whole
// part counts days, the fraction's magnitude is the time of day, also before day 0.
TEST(CivilTime, AgreesWithQtOverCenturiesAndAtMidnight) {
    for (double day = -30000; day < 120000; day += 97.37) {
        for (double fraction : {0.0, 0.25, 0.9999999999, 0.5000057870}) {
            const double value = std::trunc(day) + fraction;
            const double whole = std::trunc(value);
            const auto ms = std::llround(std::fabs(value - whole) * 86400000.0);
            const QDate date =
                QDate(1899, 12, 30).addDays(static_cast<qint64>(whole) + (ms == 86400000 ? 1 : 0));
            const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms % 86400000));
            const TCivilTime civil = CivilTimeOf(value);
            ASSERT_EQ(QDate(civil.Year, civil.Month, civil.Day), date) << value;
            ASSERT_EQ(QTime(civil.Hour, civil.Minute, civil.Second, civil.Millisecond), time)
                << value;
            ASSERT_NEAR(DateTimeOf(civil), value, 1e-8) << value;  // to the millisecond
        }
    }
}

}  // namespace
