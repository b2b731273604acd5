// kelvo-run as a lab script runs it, against a simulated tester published like an adapter: a
// test run to its cutoff exits 0 with the verdict on standard output and one log row per
// reading; a tester killed mid-test ends the run with 4 and the log whole; a port closed to the
// user exits 3 naming the cause; bad arguments exit 2 and send the tester nothing.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/Signals.h"
#include "platform/VirtualPorts.h"
#include "sim/PtyTester.h"
#include "tests/cli/ProgramRun.h"
#include "tests/fixtures/FullFolder.h"
#include "tests/platform/TestRuntimeFolder.h"

namespace {

constexpr int kBoundMs = 60000;

using TRun = TProgramRun;

TRun RunProgram(const QStringList& arguments, const QString& program = KELVO_RUN_PROGRAM) {
    QProcess process;
    process.start(program, arguments);
    return FinishProgram(process, kBoundMs);
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::vector<std::string> lines;
    std::string all = text.str(), line;
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back("UNFINISHED: " + all.substr(at));
            break;
        }
        lines.push_back(all.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

class KelvoRun : public ::testing::Test {
  protected:
    void SetUp() override {
        test_ports::FreshVirtualPortFolder();
        ASSERT_TRUE(folder_.isValid());
    }
    std::string LogPath() const { return folder_.path().toStdString() + "/run.csv"; }

    QTemporaryDir folder_;
};

TEST_F(KelvoRun, TestRunToItsCutoffExitsZeroWithTheVerdictAndARowPerReading) {
    sim::Options options;
    options.acceleration = 60;
    options.cell.capacityAh = 0.05;
    sim::PtyTester tester(options);
    sim::Registers full;
    full.voltage_mV = 4200;
    tester.SetRegisters(full);
    const platform::PublishedPort port("ttyKELVOrun", tester.DevicePath());

    const TRun run =
        RunProgram({"--port", "ttyKELVOrun", "--baud", "9600", "--current", "1.5", "--cutoff",
                    "3.0", "--json", "--log", QString::fromStdString(LogPath())});
    ASSERT_EQ(run.code, 0) << run.err.constData();
    const QJsonObject verdict = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(verdict["reason"].toString(), "cutoff") << run.out.constData();
    EXPECT_EQ(verdict["ah"].toDouble(), tester.State().ampHours_mAh / 1000.0);
    EXPECT_EQ(verdict["log"].toString().toStdString(), LogPath());

    // The setpoints went out before the start, and nothing else was written.
    std::vector<std::vector<uint8_t>> writes;
    size_t cycles = 0;
    for (const auto& frame : tester.Requests()) {
        if (frame[2] == 0x10) ++cycles;
        if (frame[2] >= 0x01 && frame[2] <= 0x05) writes.push_back(frame);
    }
    const std::vector<std::vector<uint8_t>> expected{{0xB1, 0xB2, 0x02, 0x01, 0x32, 0xB6},
                                                     {0xB1, 0xB2, 0x03, 0x03, 0x00, 0xB6},
                                                     {0xB1, 0xB2, 0x01, 0x01, 0x00, 0xB6}};
    EXPECT_EQ(writes, expected);
    const std::vector<std::string> lines = Lines(LogPath());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "DT;TestTime;TestOn;Voltage;Current;W;WH;AH;Temperature");
    // A row for every reading up to the one that showed the test stopped, which ends the run
    // (cycles the worker ran ahead by before the run ended are not part of the test).
    size_t readingsToTheStop = 0;
    bool running = false;
    for (const sim::SentAnswer& answer : tester.TakeAnswers()) {
        if (answer.code != 0x10) continue;  // each cycle opens with the status read
        ++readingsToTheStop;
        if (answer.data[2] == 1) running = true;
        if (running && answer.data[2] == 0) break;
    }
    EXPECT_EQ(lines.size() - 1, readingsToTheStop);
    EXPECT_LE(readingsToTheStop, cycles);
}

TEST_F(KelvoRun, TesterKilledMidTestEndsTheRunWithFourAndTheLogWhole) {
    QProcess simulator;
    simulator.start(KELVO_SIM_PROGRAM, {"--name", "ttyKELVOkill"});
    ASSERT_TRUE(simulator.waitForReadyRead(kBoundMs));  // its entry is published
    QProcess runner;
    runner.start(KELVO_RUN_PROGRAM, {"--port", "ttyKELVOkill", "--current", "1.0", "--cutoff",
                                     "2.5", "--log", QString::fromStdString(LogPath())});
    ASSERT_TRUE(runner.waitForStarted(kBoundMs));
    // A few readings of the running test are logged.
    for (int i = 0; i < kBoundMs / 50 && Lines(LogPath()).size() < 5; ++i) {
        runner.waitForFinished(50);
    }
    ASSERT_GE(Lines(LogPath()).size(), 5u) << runner.readAllStandardError().constData();
    simulator.kill();
    simulator.waitForFinished(kBoundMs);
    ASSERT_TRUE(runner.waitForFinished(kBoundMs));
    EXPECT_EQ(runner.exitCode(), 4) << runner.readAllStandardError().constData();
    EXPECT_NE(runner.readAllStandardOutput().indexOf("connection lost"), -1);
    for (const std::string& line : Lines(LogPath())) {
        EXPECT_EQ(line.rfind("UNFINISHED", 0), std::string::npos) << line;
        EXPECT_EQ(line.find(";-1;-1.00;-1.00"), std::string::npos) << "a failed reading: " << line;
    }
}

TEST_F(KelvoRun, SignalStopsTheTestAtTheTesterAndExitsFive) {
    sim::PtyTester tester;
    sim::Registers full;
    full.voltage_mV = 4200;
    tester.SetRegisters(full);
    const platform::PublishedPort port("ttyKELVOsig", tester.DevicePath());
    QProcess runner;
    runner.start(KELVO_RUN_PROGRAM, {"--port", "ttyKELVOsig", "--current", "1.0", "--cutoff", "2.5",
                                     "--json", "--log", QString::fromStdString(LogPath())});
    ASSERT_TRUE(runner.waitForStarted(kBoundMs));
    const auto logged = [&] {  // a reading of the running test is in the log
        for (const std::string& line : Lines(LogPath())) {
            if (line.find(";1;") != std::string::npos) return true;
        }
        return false;
    };
    for (int i = 0; i < kBoundMs / 50 && !logged(); ++i) runner.waitForFinished(50);
    ASSERT_TRUE(logged()) << runner.readAllStandardError().constData();
    ASSERT_TRUE(platform::SendEndSignal(runner.processId(), platform::EndSignal::Interrupt));
    ASSERT_TRUE(runner.waitForFinished(kBoundMs));
    EXPECT_EQ(runner.exitCode(), 5) << runner.readAllStandardError().constData();
    EXPECT_EQ(QJsonDocument::fromJson(runner.readAllStandardOutput()).object()["reason"].toString(),
              "operator");
    EXPECT_EQ(tester.State().status, 0);  // stopped at the tester, not left running
}

// A real tester shows Start a poll or two late. A signal that comes before it does must not end
// the run on a reading that still shows the test stopped: the tester would go on discharging.
TEST_F(KelvoRun, SignalRightAfterALateShownStartLeavesTheTesterStopped) {
    sim::Options options;
    options.startLatePolls = 2;
    sim::PtyTester tester(options);
    sim::Registers full;
    full.voltage_mV = 4200;
    tester.SetRegisters(full);
    const platform::PublishedPort port("ttyKELVOlate", tester.DevicePath());
    QProcess runner;
    runner.start(KELVO_RUN_PROGRAM, {"--port", "ttyKELVOlate", "--current", "1.0", "--cutoff",
                                     "2.5", "--log", QString::fromStdString(LogPath())});
    ASSERT_TRUE(runner.waitForStarted(kBoundMs));
    const std::vector<uint8_t> start{0xB1, 0xB2, 0x01, 0x01, 0x00, 0xB6};
    const auto started = [&] {
        const auto requests = tester.Requests();
        return std::find(requests.begin(), requests.end(), start) != requests.end();
    };
    for (int i = 0; i < kBoundMs / 5 && !started(); ++i) runner.waitForFinished(5);
    ASSERT_TRUE(started()) << runner.readAllStandardError().constData();
    ASSERT_TRUE(platform::SendEndSignal(runner.processId(), platform::EndSignal::Terminate));
    ASSERT_TRUE(runner.waitForFinished(kBoundMs));
    const QByteArray err = runner.readAllStandardError();
    EXPECT_EQ(runner.exitCode(), 5) << err.constData();
    EXPECT_NE(err.indexOf("the tester shows the test stopped"), -1) << err.constData();
    EXPECT_EQ(tester.State().status, 0);
    EXPECT_EQ(tester.State().current_mA, 0u);  // the load is off, not only shown off
}

// The console joins a 1 A test that has run for 30 minutes: the verdict is the tester's whole
// test, so its figures agree with each other.
TEST_F(KelvoRun, JoinedTestGivesTheWholeTestsFigures) {
    sim::Options options;
    options.acceleration = 300;
    options.cell.capacityAh = 1.0;
    options.currentSetpoint_cA = 100;
    options.runningSince_s = 1800;
    sim::PtyTester tester(options);
    const platform::PublishedPort port("ttyKELVOjoin", tester.DevicePath());
    const TRun run = RunProgram({"--port", "ttyKELVOjoin", "--current", "1.0", "--cutoff", "3.0",
                                 "--json", "--quiet", "--log", QString::fromStdString(LogPath())});
    ASSERT_EQ(run.code, 0) << run.err.constData();
    const QJsonObject verdict = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(verdict["reason"].toString(), "cutoff") << run.out.constData();
    // Joined at the tester's clock of the first reading: 30 minutes and the moments the program
    // took to start, which the tester ran 300 times as fast.
    const std::vector<std::string> lines = Lines(LogPath());
    ASSERT_GE(lines.size(), 2u);
    const QStringList firstRow = QString::fromStdString(lines[1]).split(';');
    const QStringList clock = firstRow.value(1).split(':');
    ASSERT_EQ(clock.size(), 3) << lines[1];
    const int joinedAt = clock[0].toInt() * 3600 + clock[1].toInt() * 60 + clock[2].toInt();
    EXPECT_EQ(verdict["joined_at_s"].toInt(), joinedAt) << run.out.constData();
    EXPECT_GE(joinedAt, 1800);
    EXPECT_NEAR(verdict["mean_a"].toDouble(), 1.0, 0.01) << run.out.constData();
    EXPECT_NEAR(verdict["ah"].toDouble(), verdict["duration_s"].toDouble() / 3600, 0.01)
        << run.out.constData();
    const QDateTime start = QDateTime::fromString(verdict["start"].toString(), Qt::ISODate);
    const QDateTime end = QDateTime::fromString(verdict["end"].toString(), Qt::ISODate);
    EXPECT_EQ(start.secsTo(end), verdict["duration_s"].toInt()) << run.out.constData();
}

TEST_F(KelvoRun, PortClosedToTheUserExitsThreeNamingTheCause) {
    if (::geteuid() != 0) GTEST_SKIP() << "run as root: the program runs as the user nobody";
    const passwd* nobody = ::getpwnam("nobody");
    const group* dialout = ::getgrnam("dialout");
    if (nobody == nullptr || dialout == nullptr) GTEST_SKIP() << "needs nobody and dialout";
    sim::PtyTester tester;
    const std::string device = tester.DevicePath();
    ASSERT_EQ(::chown(device.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
    // The user's own runtime folder, with the port published in it.
    const std::filesystem::path runtime = folder_.path().toStdString() + "/runtime";
    std::filesystem::create_directories(runtime / "kelvo-ports");
    std::filesystem::create_symlink(device, runtime / "kelvo-ports" / "ttyKELVOdenied");
    for (const auto& path :
         {folder_.path().toStdString(), runtime.string(), (runtime / "kelvo-ports").string()}) {
        ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    env.insert("HOME", folder_.path());
    process.setProcessEnvironment(env);
    process.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                              KELVO_RUN_PROGRAM, "--port", "ttyKELVOdenied", "--current", "1.0",
                              "--cutoff", "3.0", "--log", QString::fromStdString(LogPath())});
    ASSERT_TRUE(process.waitForFinished(kBoundMs));
    if (process.exitCode() == 126 || process.exitCode() == 127) {
        GTEST_SKIP() << "the program cannot be run as nobody from here";
    }
    const QByteArray err = process.readAllStandardError();
    EXPECT_EQ(process.exitCode(), 3) << err.constData();
    EXPECT_NE(err.indexOf("Permission denied"), -1) << err.constData();
    EXPECT_NE(err.indexOf("sudo usermod -aG dialout nobody"), -1) << err.constData();
    EXPECT_TRUE(tester.Requests().empty());
}

TEST_F(KelvoRun, LogThatCannotBeCreatedExitsThreeNamingTheCauseAndSendsNothing) {
    sim::PtyTester tester;
    const platform::PublishedPort port("ttyKELVOnolog", tester.DevicePath());
    const TRun run = RunProgram({"--port", "ttyKELVOnolog", "--current", "1.0", "--cutoff", "3.0",
                                 "--log", folder_.path() + "/no such folder/run.csv"});
    EXPECT_EQ(run.code, 3) << run.err.constData();
    EXPECT_NE(run.err.indexOf("No such file or directory"), -1) << run.err.constData();
    EXPECT_TRUE(tester.WireIn().empty());
}

// A real tester leaves Start alone with the cell at or below the cutoff, and with a test time
// that an earlier test used up: kelvo-run exits 1 and says which it was.
TEST_F(KelvoRun, StartThatTheTesterIgnoresExitsOneNamingTheCause) {
    struct TCase {
        const char* name;
        uint32_t voltage_mV, testTime_s, testTimeSetpoint_s;
        const char* cutoff;
        const char* cause;
    };
    const TCase cases[] = {
        {"cutoff above the cell", 3200, 0, 0, "3.5",
         "the cutoff of 3.50 V is at or above the cell's 3.200 V"},
        {"cutoff at the cell", 3200, 0, 0, "3.2", "the cutoff of 3.20 V is at or above"},
        {"test time used up", 3900, 0, 600, "3.0",
         "the test time of 00:10:00 is used up by an earlier test"},
    };
    for (const TCase& c : cases) {
        sim::PtyTester tester;
        sim::Registers resting;
        resting.voltage_mV = c.voltage_mV;
        resting.testTime_s = c.testTime_s;
        resting.testTimeSetpoint_s = c.testTimeSetpoint_s;
        resting.ampHours_mAh = 700;
        tester.SetRegisters(resting);
        const platform::PublishedPort port("ttyKELVOidle", tester.DevicePath());
        std::filesystem::remove(LogPath());
        const TRun run = RunProgram({"--port", "ttyKELVOidle", "--current", "1.0", "--cutoff",
                                     c.cutoff, "--log", QString::fromStdString(LogPath())});
        EXPECT_EQ(run.code, 1) << c.name << ": " << run.err.constData();
        EXPECT_NE(run.err.indexOf(c.cause), -1) << c.name << ": " << run.err.constData();
        const std::vector<uint8_t> start{0xB1, 0xB2, 0x01, 0x01, 0x00, 0xB6};
        const auto requests = tester.Requests();
        EXPECT_NE(std::find(requests.begin(), requests.end(), start), requests.end()) << c.name;
        EXPECT_EQ(tester.State().status, 0) << c.name;
        EXPECT_EQ(tester.State().ampHours_mAh, 700u) << c.name << ": the tester drew nothing";
    }
}

// The log's folder fills up during the test: the log misses rows and the verdict file cannot be
// made. The test ended at its cutoff, yet kelvo-run must not say success: it exits 3 naming both
// files, and the verdict still goes to standard output.
TEST_F(KelvoRun, FullLogFolderExitsThreeNamingTheFilesAndStillPrintsTheVerdict) {
    TFullFolder full;
    if (!full.Mounted()) GTEST_SKIP() << full.Why();
    ASSERT_TRUE(full.Fill(1));  // a page for the header and the first rows
    sim::Options options;
    options.stepPerStatusRead_s = 1;  // a reading per second of the test: some 200 rows
    options.cell.capacityAh = 0.1;
    sim::PtyTester tester(options);
    sim::Registers charged;
    charged.voltage_mV = 4200;
    tester.SetRegisters(charged);
    const platform::PublishedPort port("ttyKELVOfull", tester.DevicePath());
    const std::string log = full.Path() + "/run.csv";
    const TRun run = RunProgram({"--port", "ttyKELVOfull", "--current", "1.5", "--cutoff", "3.0",
                                 "--json", "--log", QString::fromStdString(log)});
    EXPECT_EQ(run.code, 3) << run.err.constData();
    const QJsonObject verdict = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(verdict["reason"].toString(), "cutoff") << run.out.constData();
    const QString err = QString::fromUtf8(run.err);
    EXPECT_TRUE(err.contains(QString::fromStdString(log) + " (incomplete)")) << run.err.constData();
    EXPECT_TRUE(
        err.contains(QString::fromStdString(full.Path() + "/run_test1.json") + " (not written: "))
        << run.err.constData();
    // The log holds what fitted; no verdict file, whole or in part, nor a temporary one.
    EXPECT_EQ(full.Names(), std::vector<std::string>{"run.csv"});
    EXPECT_EQ(Lines(log).front(), "DT;TestTime;TestOn;Voltage;Current;W;WH;AH;Temperature");
}

// Three testers in one run: each gets its own log named with its port, with a row for each of its
// own readings, and its verdict printed as one JSON line and kept beside its log; the tester
// killed mid-test ends only its own test, and the exit code is the highest of them.
TEST_F(KelvoRun, SeveralPortsRunATestEachAndALostOneEndsOnlyItsOwn) {
    sim::Options options;
    options.acceleration = 60;
    options.cell.capacityAh = 0.05;
    sim::Registers full;
    full.voltage_mV = 4200;
    std::vector<std::unique_ptr<sim::PtyTester>> testers;
    std::vector<std::unique_ptr<platform::PublishedPort>> ports;
    for (const char* name : {"ttyKELVOm1", "ttyKELVOm2"}) {
        testers.push_back(std::make_unique<sim::PtyTester>(options));
        testers.back()->SetRegisters(full);
        ports.push_back(
            std::make_unique<platform::PublishedPort>(name, testers.back()->DevicePath()));
    }
    QProcess simulator;  // the third, a program of its own that is killed mid-test
    simulator.start(KELVO_SIM_PROGRAM, {"--name", "ttyKELVOm3"});
    ASSERT_TRUE(simulator.waitForReadyRead(kBoundMs));

    QProcess runner;
    runner.start(KELVO_RUN_PROGRAM, {"--port", "ttyKELVOm1", "--port", "ttyKELVOm2", "--port",
                                     "ttyKELVOm3", "--current", "1.5", "--cutoff", "3.0", "--json",
                                     "--register", folder_.filePath("register.sqlite")});
    ASSERT_TRUE(runner.waitForStarted(kBoundMs));
    // The third tester's log, from its line on standard error; killed once it holds readings.
    QString err;
    std::string lostLog;
    for (int i = 0; i < kBoundMs / 50 && (lostLog.empty() || Lines(lostLog).size() < 5); ++i) {
        runner.waitForReadyRead(50);
        err += QString::fromUtf8(runner.readAllStandardError());
        const qsizetype at = err.indexOf("kelvo-run: ttyKELVOm3: connected to ttyKELVOm3");
        const qsizetype log = at < 0 ? -1 : err.indexOf("; log ", at);
        if (log >= 0 && err.indexOf('\n', log) > 0) {
            lostLog = err.mid(log + 6, err.indexOf('\n', log) - log - 6).toStdString();
        }
    }
    ASSERT_GE(Lines(lostLog).size(), 5u) << err.toStdString();
    simulator.kill();
    simulator.waitForFinished(kBoundMs);
    ASSERT_TRUE(runner.waitForFinished(kBoundMs));
    err += QString::fromUtf8(runner.readAllStandardError());
    EXPECT_EQ(runner.exitCode(), 4) << err.toStdString();
    EXPECT_TRUE(err.contains("kelvo-run: ttyKELVOm3: connection to ttyKELVOm3 lost"))
        << err.toStdString();

    std::map<std::string, QJsonObject> verdicts;  // by port
    for (const QByteArray& line : runner.readAllStandardOutput().split('\n')) {
        if (line.isEmpty()) continue;
        const QJsonObject verdict = QJsonDocument::fromJson(line).object();
        ASSERT_FALSE(verdict.isEmpty()) << line.constData();
        verdicts[verdict["port"].toString().toStdString()] = verdict;
    }
    ASSERT_EQ(verdicts.size(), 3u);
    EXPECT_EQ(verdicts["ttyKELVOm3"]["reason"].toString(), "connection-lost");
    EXPECT_EQ(verdicts["ttyKELVOm3"]["log"].toString().toStdString(), lostLog);
    for (size_t i = 0; i < testers.size(); ++i) {
        const std::string port = "ttyKELVOm" + std::to_string(i + 1);
        const QJsonObject& verdict = verdicts[port];
        EXPECT_EQ(verdict["reason"].toString(), "cutoff") << port;
        const std::string log = verdict["log"].toString().toStdString();
        EXPECT_TRUE(log.ends_with("_" + port + ".csv")) << log;
        EXPECT_TRUE(std::filesystem::exists(log.substr(0, log.size() - 4) + "_test1.json")) << log;
        // Its own tester's readings, up to the one that showed the test stopped.
        size_t readings = 0;
        bool running = false;
        for (const sim::SentAnswer& answer : testers[i]->TakeAnswers()) {
            if (answer.code != 0x10) continue;
            ++readings;
            if (answer.data[2] == 1) running = true;
            if (running && answer.data[2] == 0) break;
        }
        EXPECT_EQ(Lines(log).size() - 1, readings) << port;
        std::filesystem::remove(log);
        std::filesystem::remove(log.substr(0, log.size() - 4) + "_test1.json");
    }
    std::filesystem::remove(lostLog);
    std::filesystem::remove(lostLog.substr(0, lostLog.size() - 4) + "_test1.json");
}

TEST_F(KelvoRun, BadArgumentsExitTwoAndSendNothing) {
    sim::PtyTester tester;
    const platform::PublishedPort port("ttyKELVObad", tester.DevicePath());
    const QStringList good = {"--port", "ttyKELVObad", "--current", "1.5", "--cutoff", "3.0"};
    const auto with = [&](const QString& option, const QString& value) {
        QStringList arguments = good;
        const int at = arguments.indexOf(option);
        if (at >= 0) {
            arguments[at + 1] = value;
        } else {
            arguments << option << value;
        }
        return arguments;
    };
    const QStringList refused[] = {
        with("--current", "1,5"),
        with("--current", "-0.1"),
        with("--current", "256"),
        with("--cutoff", "nan"),
        with("--cutoff", "3V"),
        with("--time", "1:75:00"),
        with("--time", "25:00:00"),
        with("--time", "19:00:00"),
        with("--time", "999999:00:00"),  // hours that would overflow a count of seconds
        with("--time", "90"),
        with("--baud", "4800"),
        with("--port", "/dev/tty0"),
        good + QStringList{"--port", "ttyKELVObad"},                    // one tester, one test
        good + QStringList{"--port", "ttyKELVOother", "--cell", "A1"},  // one cell, one port
        {"--port", "ttyKELVObad", "--cutoff", "3.0"},                   // no current
        good + QStringList{"--bogus"},
        good + QStringList{"stray"},
        with("--log", QString::fromStdString(LogPath())),  // made to exist below
        with("--mqtt", "mqtt://kelvo:secret@127.0.0.1"),   // a password in the process list
        with("--mqtt", "http://127.0.0.1"),
        with("--mqtt-ca", "/etc/hostname"),  // without --mqtt
        // Setpoints the tester takes but that make no test: at 0 A it runs and never ends, and
        // without a cutoff or a time it runs the cell down to 0 V.
        with("--current", "0"),
        with("--current", "0.004"),  // sent as 0.00 A
        with("--cutoff", "0"),
        with("--cutoff", "0.004") + QStringList{"--time", "0:00:00"},
    };
    std::ofstream(LogPath()) << "an earlier file\n";
    for (const QStringList& arguments : refused) {
        const TRun run = RunProgram(arguments);
        EXPECT_EQ(run.code, 2) << arguments.join(' ').toStdString();
        EXPECT_FALSE(run.err.isEmpty()) << arguments.join(' ').toStdString();
    }
    EXPECT_TRUE(tester.WireIn().empty());
}

}  // namespace
