#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

// End-to-end fixtures around a real icecast2: the server itself, ffmpeg source clients
// playing a programme of "songs" on a mount, and a plain listener that keeps every audio
// byte the server sent. Everything runs on 127.0.0.1 in a private temporary folder.
//
// Each song is one sine tone, so a test can tell from a recording's decoded audio which
// song it holds and for how long (see audiocheck.h). Titles are set through the
// admin metadata endpoint at the song boundaries, timed against the audio the source has
// actually sent, and every title change is logged as the ground truth of what played when.

// One blocking HTTP/1.0 exchange with a loopback server; the connection is closed after
// the answer. For the fixtures' own admin and status calls, from any thread.
struct LoopbackReply {
    int status = 0;
    QByteArray head; // status line and headers
    QByteArray body;
};
[[nodiscard]] std::optional<LoopbackReply> loopbackGet(
    quint16 port, const QByteArray &target, const QByteArray &basicAuth = {}, int timeoutMs = 5000);

// The audio of a byte-exact MP3 recording: the file less the ID3v2 tag in front of it
// (the whole file when it has none).
[[nodiscard]] QByteArray withoutId3v2Tag(const QByteArray &file);

// A running icecast2 on a free loopback port.
//
// Run as root (the build machines' case), icecast2 only starts with a change of owner to
// icecast2:icecast, so its folder is handed to that user. Owned by the test's thread; the
// blocking admin calls may be made from any thread.
class IcecastFixture {
public:
    // Why the fixtures cannot run on this machine (icecast2, ffmpeg or ffprobe missing),
    // or empty. Tests GTEST_SKIP with this text.
    [[nodiscard]] static QString missingTools();

    IcecastFixture();
    ~IcecastFixture(); // stops the server

    // Starts the server and waits until it answers. `burstBytes` is what a new listener
    // gets at once from the past of the stream (icecast's default is 64 KiB).
    [[nodiscard]] bool start(QString *error, int burstBytes = 65535);
    [[nodiscard]] bool isRunning() const;
    void stop();

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] QString streamUrl(const QString &mount) const;
    [[nodiscard]] QString sourceUrl(const QString &mount) const; // icecast://source:PASSWORD@...
    // The server's error log, for failure messages.
    [[nodiscard]] QString errorLog() const;

    // Sets a mount's title through the admin endpoint; blocking, safe from any thread.
    [[nodiscard]] bool setTitle(const QString &mount, const QString &title) const;

private:
    [[nodiscard]] bool startOnce(QString *error, int burstBytes);
    [[nodiscard]] QByteArray adminAuth() const;

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_sourcePassword;
    QString m_adminPassword;
};

enum class BroadcastCodec { Mp3, Aac };

struct BroadcastSong {
    QString title; // as the admin endpoint gets it (UTF-8)
    double toneHz = 0;
    double durationSec = 0;
};

// What played when. Times are source time: seconds of audio the source had sent since
// it began, the clock that positions in a recording can be compared with.
struct PlayedSong {
    BroadcastSong song;
    int index = 0; // in the programme
    double startSec = 0; // the song's first audio
    double endSec = 0;
    // When icecast had accepted the title (source time); -1 while it has not. The title
    // reaches listeners at their next metadata interval after this.
    double titleSetSec = -1;
    QDateTime titleSetAt; // the same moment, wall clock
};

// One ffmpeg source client streaming a programme to a mount in real time (-re), as one
// continuous stream, so the mount never drops between songs. A thread of its own reads
// ffmpeg's progress, keeps the source clock and sets each title when its song begins.
//
// Owned by the test's thread; log() and sourceTimeSec() may be read meanwhile.
class Broadcast {
public:
    struct Options {
        QString mount = QStringLiteral("/radio.mp3");
        BroadcastCodec codec = BroadcastCodec::Mp3;
        int bitrateKbps = 128;
        // How long after its song's start a title is set. Never before: a title that
        // arrives ahead of its audio would move the previous song's end into the next file.
        double titleDelaySec = 0.1;
    };

    Broadcast(const IcecastFixture &server, QList<BroadcastSong> programme, Options options);
    ~Broadcast(); // stop()

    // Renders the programme, starts the source and waits until the mount is up and the
    // first title is set.
    [[nodiscard]] bool start(QString *error);
    // Ends the source (before the programme is over, or after).
    void stop();

    // Now in source time; -1 before the source has sent anything.
    [[nodiscard]] double sourceTimeSec() const;

    [[nodiscard]] QList<PlayedSong> log() const;
    [[nodiscard]] const QList<BroadcastSong> &programme() const { return m_programme; }
    // What ffmpeg said on stderr, for failure messages.
    [[nodiscard]] QByteArray sourceDiagnostics() const;

private:
    void run(); // on m_thread
    void handleProgressLine(const QByteArray &line);
    void setDueTitles();

    const IcecastFixture &m_server;
    const QList<BroadcastSong> m_programme;
    const Options m_options;
    QTemporaryDir m_dir;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stopRequested { false };
    std::atomic<bool> m_finished { false };

    mutable QMutex m_mutex; // guards everything below
    // Steady-clock nanoseconds at source time 0: the smallest (now - out_time) seen, since
    // a progress report can only arrive late, never early.
    std::optional<qint64> m_originNs;
    QList<PlayedSong> m_log;
    QByteArray m_diagnostics;
};

// A plain listener (no ICY metadata requested) that keeps every audio byte it receives,
// on a thread of its own. Connected before the recorders, it holds everything the server
// sent them too (a later listener's burst starts no earlier than this one's), so a
// byte-exact recording must be found in it.
class StreamCapture {
public:
    StreamCapture(quint16 port, QString mount);
    ~StreamCapture(); // stop()

    // Connects and waits for the response head. False with a reason when the server
    // did not answer 200.
    [[nodiscard]] bool start(QString *error);
    void stop();

    [[nodiscard]] QByteArray audio() const;
    [[nodiscard]] QByteArray responseHead() const;

private:
    void run(); // on m_thread

    const quint16 m_port;
    const QString m_mount;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stopRequested { false };
    std::atomic<int> m_status { 0 }; // 0: waiting, >0: HTTP status, -1: failed

    mutable QMutex m_mutex; // guards the two below
    QByteArray m_head;
    QByteArray m_audio;
};
