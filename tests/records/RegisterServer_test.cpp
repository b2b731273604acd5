// The register on a real PostgreSQL server that the tests start: no password ever gets into a
// location, programs (here threads) migrating a new database at once end with one schema and a
// cell that counts every test, every way the server fails keeps a test in the outbox until the
// server has committed it, and so does a failure at any step beneath the register (databases that
// fail where the test says), a test the server refuses holds back no other, a damaged row is said,
// and a station with only the rights that the README grants records and reads. Every connection
// has a statement time limit, and a server that takes the login and then says nothing more is
// given up within it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <latch>
#include <optional>
#include <random>
#include <thread>

#include "records/PostgresDatabase.h"
#include "records/Register.h"
#include "support/CivilTime.h"
#include "support/DateTime.h"
#include "tests/fixtures/PostgresServer.h"
#include "tests/fixtures/SilentPostgres.h"
#include "tests/records/FaultyDatabase.h"
#include "tests/records/Verdicts.h"

namespace {

namespace fs = std::filesystem;

const double kDay = DateTimeOf({2026, 12, 8, 9, 0});

// A cutoff test of `cell` that ended `endMin` minutes after 9:00 on 8 December 2026.
TTestSummary ATest(const std::string& cell, int endMin) {
    TTestSummary s;
    s.Reason = TEndReason::Cutoff;
    s.End = AddSeconds({kDay, 60}, endMin * 60.0);
    s.Start = AddSeconds(s.End, -3600);
    s.DurationS = 3600;
    s.Ah = 2.0 + endMin / 1000.0;
    s.Wh = s.Ah * 3.7;
    s.InternalResistanceOhm = 0.05;
    s.Port = "ttyUSB0";
    s.Log = "/logs/Log_" + std::to_string(endMin) + ".csv";
    s.Logs = {s.Log};
    s.Cell = cell;
    s.Station = "bench-1";
    return s;
}

int64_t TestsOf(TRegister& cells, const std::string& cell) {
    const auto history = cells.Cell(cell);
    return history ? history->Cell.Tests : -1;
}

TEST(RegisterLocation, PasswordsAreFoundInEveryFormAndNeverRepeated) {
    const struct {
        const char* location;
        bool server;
        bool refused;
    } cases[] = {
        {"/home/lab/register.sqlite", false, false},
        {"register.sqlite", false, false},
        {"./host=db", false, false},
        {"/tmp/password=secret.sqlite", false, false},
        {"postgresql://station@db.lab:5433/kelvo", true, false},
        {"postgres://db.lab/kelvo?sslmode=verify-full", true, false},
        {"postgresql://station@/kelvo?host=/run/postgresql", true, false},
        {"host=db.lab dbname=kelvo", true, false},
        {"  dbname = kelvo passfile=/home/lab/.pgpass", true, false},
        {"postgresql://station:secret@db.lab/kelvo", true, true},
        {"postgresql://station:%73ecret@db.lab/kelvo", true, true},
        {"postgresql://db.lab/kelvo?password=secret", true, true},
        {"host=db.lab password=secret", true, true},
        {"host=db.lab password = 'se cret' dbname=kelvo", true, true},
        {"host=db.lab password secret", true, true},  // not libpq's form
        {"postgresql://[::1/kelvo", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsServerLocation(c.location), c.server) << c.location;
        const std::optional<std::string> refusal = RegisterLocationRefusal(c.location);
        EXPECT_EQ(refusal.has_value(), c.refused) << c.location;
        if (!refusal) continue;
        EXPECT_EQ(refusal->find("secret"), std::string::npos) << *refusal;
        EXPECT_EQ(refusal->find("cret"), std::string::npos) << *refusal;
        // Opening refuses it too, before anything connects.
        try {
            TRegister::Open(c.location);
            ADD_FAILURE() << c.location << " was opened";
        } catch (const TRegisterError& error) {
            EXPECT_EQ(std::string(error.what()), *refusal);
        }
    }
}

// One server for every test here; each test takes new databases of its own.
class RegisterOnServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new TPostgresServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!server_->Failure().empty()) {
            GTEST_SKIP() << "no PostgreSQL server can be started here: " << server_->Failure();
        }
        ASSERT_TRUE(server_->Start());  // a test before may have left it stopped
    }

    // A new empty database: its name.
    static std::string NewDatabase() {
        static int made = 0;
        const std::string name = "register_" + std::to_string(++made);
        EXPECT_TRUE(server_->CreateDatabase(name)) << name;
        return name;
    }
    static std::string Value(const std::string& database, const std::string& sql) {
        const auto rows = server_->Query(database, sql);
        return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
    }

    static TPostgresServer* server_;
};
TPostgresServer* RegisterOnServer::server_ = nullptr;

TEST_F(RegisterOnServer, MigrationsRacingFromThreadsMakeOneSchemaAndCountEveryTest) {
    const std::string database = NewDatabase();
    const std::string location = server_->Location(database);
    constexpr int kThreads = 6;
    std::latch start(kThreads);
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            try {
                const auto cells = TRegister::Open(location);
                cells->Record(ATest("C", i), "");
                cells->Record(ATest("C", 100), "");  // the same test from every thread
            } catch (const std::exception& error) {
                errors[static_cast<size_t>(i)] = error.what();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& error : errors) EXPECT_EQ(error, "");
    EXPECT_EQ(Value(database, "SELECT COUNT(*) || ' ' || MAX(version) FROM register_schema"),
              "1 2");
    const auto cells = TRegister::Open(location);
    EXPECT_EQ(TestsOf(*cells, "C"), kThreads + 1);
    EXPECT_EQ(cells->Cell("C")->Cell.CapacityAh, ATest("C", 100).Ah);
    const TOutboxReport outbox = TRegister::SendOutbox(location);
    EXPECT_EQ(outbox.Sent + outbox.Pending, 0);
}

TEST_F(RegisterOnServer, EveryWayTheServerFailsKeepsTheTestWaitingUntilItIsCommitted) {
    const struct {
        const char* way;
        const char* user;
        std::function<void()> beforeOpen, afterOpen;
        std::function<void()> mend;  // none: the server is back by itself
        bool openingSends;           // mended, a register opened on it sends the test
    } cases[] = {
        {"the server is away", "kelvo", [] { ASSERT_TRUE(server_->Stop()); }, [] {},
         [] { ASSERT_TRUE(server_->Start()); }, true},
        {"the server restarts once the register is open", "kelvo", [] {},
         [] { ASSERT_TRUE(server_->Stop() && server_->Start()); }, nullptr, false},
        {"the login is refused", "station_late", [] {}, [] {},
         [] { server_->Query("postgres", "CREATE ROLE station_late LOGIN SUPERUSER"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        const std::string database = NewDatabase();
        const std::string location = server_->Location(database, c.user);
        c.beforeOpen();
        const auto cells = TRegister::Open(location);  // opens all the same
        c.afterOpen();
        try {
            cells->Record(ATest("C", 1), "/logs/Log_1_test1.json");
            ADD_FAILURE() << "recorded";
        } catch (const TRegisterPending& error) {
            const std::string said = error.what();
            EXPECT_EQ(said.rfind(location + ": ", 0), 0u) << said;
            EXPECT_NE(said.find("the test waits in the outbox " + TRegister::DefaultLocation()),
                      std::string::npos)
                << said;
        }
        EXPECT_THROW(cells->Cells(), TRegisterError);

        const TOutboxReport first = TRegister::SendOutbox(location);
        if (c.mend) {
            EXPECT_EQ(first.Sent, 0);
            EXPECT_EQ(first.Pending, 1);
            EXPECT_EQ(first.Error.rfind(location + ": ", 0), 0u) << first.Error;
            c.mend();
            if (c.openingSends) {
                EXPECT_EQ(TestsOf(*TRegister::Open(location), "C"), 1);
            } else {
                const TOutboxReport sent = TRegister::SendOutbox(location);
                EXPECT_EQ(sent.Sent, 1);
                EXPECT_EQ(sent.Pending, 0);
                EXPECT_EQ(sent.Error, "");
            }
        } else {
            EXPECT_EQ(first.Sent, 1);
            EXPECT_EQ(first.Pending, 0);
        }
        EXPECT_EQ(Value(database, "SELECT COUNT(*) || ' ' || MIN(summary_file) FROM tests"),
                  "1 /logs/Log_1_test1.json");
        const TOutboxReport again = TRegister::SendOutbox(location);
        EXPECT_EQ(again.Sent + again.Pending, 0);
    }
}

TEST_F(RegisterOnServer, ATestTheServerRefusesHoldsBackNoOther) {
    const std::string database = NewDatabase();
    const std::string location = server_->Location(database);
    ASSERT_TRUE(server_->Stop());
    {
        const auto cells = TRegister::Open(location);
        // A name from a verdict file may hold a NUL, which a file keeps and a server cannot.
        for (const std::string& cell :
             {std::string("A"), std::string("B\0C", 3), std::string("D")}) {
            EXPECT_THROW(cells->Record(ATest(cell, cell[0]), ""), TRegisterPending) << cell;
        }
    }
    ASSERT_TRUE(server_->Start());
    const TOutboxReport sent = TRegister::SendOutbox(location);
    EXPECT_EQ(sent.Sent, 2);
    EXPECT_EQ(sent.Pending, 1);
    EXPECT_NE(sent.Error.find("NUL"), std::string::npos) << sent.Error;
    EXPECT_EQ(Value(database, "SELECT string_agg(cell, ',' ORDER BY cell) FROM tests"), "A,D");
}

// What a file gives back, a server does; and a row that is damaged (a value changed by hand, a
// column whose type was changed) is said, never read as 0 or as a plausible test.
TEST_F(RegisterOnServer, EveryFieldReadsBackAndADamagedRowIsSaid) {
    const std::string database = NewDatabase();
    const std::string location = server_->Location(database);
    const TTestSummary test = EveryFieldKnown("C", 0);
    TRegister::Open(location)->Record(test, "/logs/b_test1.json");
    const auto history = TRegister::Open(location)->Cell("C");
    ASSERT_TRUE(history && history->Tests.size() == 1);
    EXPECT_EQ(VerdictJson(history->Tests[0].Summary), VerdictJson(test));

    const struct {
        const char* damage;
        const char* undo;
        const char* said;
    } cases[] = {
        {"UPDATE tests SET reason = 'exploded'", "UPDATE tests SET reason = 'cutoff'",
         "reason 'exploded' is not a reason"},
        {"UPDATE tests SET start_text = '2026-02-30T09:00:00Z'",
         "UPDATE tests SET start_text = end_text", "start '2026-02-30T09:00:00Z' is not a moment"},
        {"UPDATE tests SET ah = 'Infinity'", "UPDATE tests SET ah = 2", "ah is not a finite"},
        {"ALTER TABLE tests ALTER COLUMN wh TYPE TEXT; UPDATE tests SET wh = 'lots'",
         "UPDATE tests SET wh = '7.4'; ALTER TABLE tests ALTER COLUMN wh TYPE DOUBLE PRECISION "
         "USING wh::double precision",
         "wh holds \"lots\", not a number"},
    };
    const auto cells = TRegister::Open(location);
    for (const auto& c : cases) {
        server_->Query(database, c.damage);
        try {
            cells->Cell("C");
            ADD_FAILURE() << c.damage << ": read";
        } catch (const TRegisterError& error) {
            const std::string said = error.what();
            EXPECT_EQ(said.rfind(location + ": the test with id ", 0), 0u) << said;
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        }
        server_->Query(database, c.undo);
        EXPECT_EQ(cells->Cell("C")->Tests.size(), 1u) << c.undo;
    }
}

TEST_F(RegisterOnServer, StationWithTheReadmesRightsRecordsAndReads) {
    // As the README has a lab set its server up: an owner that migrates, stations that record.
    static int made = 0;
    const std::string n = std::to_string(++made);
    const std::string owner = "kelvo_owner_" + n, station = "kelvo_station_" + n;
    const std::string database = "kelvo_register_" + n;
    server_->Query("postgres", "CREATE ROLE " + owner + " LOGIN");
    server_->Query("postgres", "CREATE DATABASE " + database + " OWNER " + owner);
    server_->Query("postgres", "CREATE ROLE " + station + " LOGIN");
    EXPECT_TRUE(TRegister::Open(server_->Location(database, owner))->Cells().empty());
    server_->Query(database, "GRANT SELECT ON register_schema TO " + station + ";" +
                                 "GRANT SELECT, INSERT, UPDATE ON cells, tests TO " + station +
                                 ";" + "GRANT USAGE ON SEQUENCE tests_id_seq TO " + station);

    const auto cells = TRegister::Open(server_->Location(database, station));
    EXPECT_EQ(cells->Record(ATest("A", 1), ""), TRecordOutcome::Added);
    EXPECT_EQ(cells->Record(ATest("A", 1), ""), TRecordOutcome::AlreadyThere);
    cells->Rate("A", 2.5);
    ASSERT_TRUE(cells->Assign(cells->Cell("A")->Tests.at(0).Id, "B"));
    const std::vector<TCellSummary> listed = cells->Cells();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].Tests, 0);
    EXPECT_EQ(listed[0].RatedAh, 2.5);
    EXPECT_EQ(listed[1].Tests, 1);
    EXPECT_EQ(listed[1].CapacityAh, ATest("A", 1).Ah);
    EXPECT_EQ(TRegister::SendOutbox(server_->Location(database, station)).Pending, 0);
}

// Outboxes of their own: the default register file of a data folder of its own each, as long as it
// lives.
class TDataFolder {
  public:
    TDataFolder()
        : FFolder(fs::temp_directory_path() /
                  ("kelvo-outboxes-" + std::to_string(std::random_device{}()))) {
        if (const char* data = std::getenv("XDG_DATA_HOME")) FBefore = data;
    }
    ~TDataFolder() {
        if (FBefore) {
            setenv("XDG_DATA_HOME", FBefore->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        std::error_code error;
        fs::remove_all(FFolder, error);
    }
    TDataFolder(const TDataFolder&) = delete;
    TDataFolder& operator=(const TDataFolder&) = delete;

    void NewOutbox(int number) const {
        const fs::path data = FFolder / std::to_string(number);
        fs::create_directories(data);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
    }

  private:
    fs::path FFolder;
    std::optional<std::string> FBefore;
};

// The outbox with databases beneath the register that fail: whichever step fails, of the server
// or of the outbox's file, a commit whose answer is lost after the database committed, or the
// outbox's delete after the server committed, every test ends on the server once, as it was
// recorded, and then nothing waits and nothing is sent again.
TEST_F(RegisterOnServer, NoFailingStepLosesATestOrRecordsOneTwice) {
    const TDataFolder data;
    const std::string database = NewDatabase();
    const std::string location = server_->Location(database);
    const struct {
        const char* way;
        bool everyStep;          // each step in turn, until one past the last
        bool commitLands;        // a commit that fails has gone through
        const char* statements;  // those that fail, or none
    } ways[] = {
        {"the Nth step of the server or of the outbox fails", true, false, ""},
        {"the Nth step fails, a commit having gone through", true, true, ""},
        {"the outbox's delete fails after the server committed", false, false,
         "DELETE FROM outbox"},
    };
    TFaults faults;
    const TFaultyDatabases databases(faults);
    int round = 0;
    for (const auto& way : ways) {
        for (int64_t step = 1;; ++step) {
            SCOPED_TRACE(std::string(way.way) + ", step " + std::to_string(step));
            const std::string cell = "C" + std::to_string(++round);
            // The round's tests, each a test of its own (by its start).
            const auto test = [&](int i) { return EveryFieldKnown(cell, round * 10 + i); };
            data.NewOutbox(round);
            // Two tests wait in the outbox: the server did not take them.
            faults.Clear();
            faults.FailStatements = "INSERT INTO tests";
            {
                const auto cells = TRegister::Open(location, databases);
                for (int i = 0; i < 2; ++i) {
                    EXPECT_THROW(cells->Record(test(i), ""), TRegisterPending);
                }
            }
            // A third is recorded while the fault strikes: the two are sent along with it.
            faults.Clear();
            faults.FailStep = way.everyStep ? step : 0;
            faults.CommitLands = way.commitLands;
            faults.FailStatements = way.statements;
            try {
                TRegister::Open(location, databases)->Record(test(2), "");
            } catch (const TRegisterPending&) {
                // It waits in the outbox.
            } catch (const TRegisterError& error) {
                ADD_FAILURE() << "neither recorded nor kept: " << error.what();
            }
            const bool struck = faults.Failures > 0;
            faults.Clear();

            // Sent once the fault is gone: all three on the server, once each, as recorded.
            const TOutboxReport sent = TRegister::SendOutbox(location);
            EXPECT_EQ(sent.Pending, 0);
            EXPECT_EQ(sent.Error, "");
            EXPECT_EQ(Value(database,
                            "SELECT COUNT(*) || ' ' || MIN(cells.tests) FROM tests JOIN cells "
                            "ON cells.name = tests.cell WHERE cell = '" +
                                cell + "'"),
                      "3 3");
            const auto history = TRegister::Open(location)->Cell(cell);
            ASSERT_TRUE(history);
            ASSERT_EQ(history->Tests.size(), 3u);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(VerdictJson(history->Tests[2 - i].Summary), VerdictJson(test(i)));
            }
            const TOutboxReport again = TRegister::SendOutbox(location);
            EXPECT_EQ(again.Sent + again.Pending, 0);

            if (!way.everyStep) {
                EXPECT_TRUE(struck) << "the statement never ran";
                break;
            }
            if (!struck) {
                EXPECT_GT(step, 10) << "too few steps: the faults did not reach the register";
                break;
            }
        }
    }
}

// The limit is the location's when it sets one (in its options or, without them, PGOPTIONS), and
// 10 s otherwise; the location's other options are kept.
TEST_F(RegisterOnServer, EveryConnectionHasAStatementLimitThatTheLocationMayChange) {
    const std::string database = NewDatabase();
    const std::string location = server_->Location(database);
    const struct {
        std::string location;
        const char* environment;  // PGOPTIONS, or none
        const char* limit;
        const char* searchPath;
    } cases[] = {
        {location, nullptr, "10s", "\"$user\", public"},
        {location + "&options=-c%20statement_timeout%3D2500", nullptr, "2500ms",
         "\"$user\", public"},
        {location + "&options=--search-path%3Dpublic", nullptr, "10s", "public"},
        {"host=" + server_->SocketFolder() + " dbname=" + database +
             " user=kelvo options='-csearch_path=public -c statement_timeout=1min'",
         nullptr, "1min", "public"},
        {location, "-c statement_timeout=3s", "3s", "\"$user\", public"},
        {location + "&options=-c%20search_path%3Dpublic", "-c statement_timeout=3s", "10s",
         "public"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location +
                     (c.environment ? std::string(" PGOPTIONS=") + c.environment : ""));
        if (c.environment != nullptr) setenv("PGOPTIONS", c.environment, 1);
        const std::unique_ptr<TDatabase> db = OpenPostgresDatabase(c.location);
        unsetenv("PGOPTIONS");
        const auto show = [&](const char* setting) {
            std::string value;
            db->Run(std::string("SHOW ") + setting, {},
                    [&](const TSqlRow& row) { value = row.Text(0); });
            return value;
        };
        EXPECT_EQ(show("statement_timeout"), c.limit);
        EXPECT_EQ(show("search_path"), c.searchPath);
    }
}

// The server's limit never comes from a server that went silent: the client's own deadline ends
// the wait, the test waits in the outbox, and every read says why.
TEST(RegisterOnASilentServer, TestWaitsInTheOutboxAndReadsSayTheServerDidNotAnswer) {
    TSilentPostgres silent;
    if (!silent.Failure().empty()) GTEST_SKIP() << silent.Failure();
    const std::string location = silent.Location("-c statement_timeout=300");
    const std::string noAnswer = location + ": no answer from the server within 2.3 s";
    const auto cells = TRegister::Open(location);
    EXPECT_GE(silent.Unanswered(), 1);
    try {
        cells->Record(ATest("C", 7), "");
        ADD_FAILURE() << "recorded";
    } catch (const TRegisterPending& error) {
        EXPECT_EQ(std::string(error.what()).rfind(noAnswer, 0), 0u) << error.what();
    }
    try {
        cells->Cells();
        ADD_FAILURE() << "listed";
    } catch (const TRegisterError& error) {
        EXPECT_EQ(std::string(error.what()).rfind(noAnswer, 0), 0u) << error.what();
    }
    const TOutboxReport report = TRegister::SendOutbox(location);
    EXPECT_EQ(report.Sent, 0);
    EXPECT_EQ(report.Pending, 1);
    EXPECT_EQ(report.Error.rfind(noAnswer, 0), 0u) << report.Error;
}

}  // namespace
