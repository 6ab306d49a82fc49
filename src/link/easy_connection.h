#pragma once
// TEasyConnection: the station panel. It stands for one machine station on the main window (a
// white square with the machine's picture, the station name under it and a column of status
// icons on each side), owns the link to the station's PLC and offers the machine operations.
//
// Sources, by responsibility:
//   easy_connection.cpp          construction, set-up from the station file, icons, DrawState
//   easy_connection_connect.cpp  Connect, Disconnect, the lost link and the caption strip
//   easy_connection_machine.cpp  GetCounter, GetPreselection, SetPreselection, ResetCounter,
//                                RefreshState, the failed-write memory, and the Host Link and
//                                FINS exchanges offered here (HostLinkFcs ... FinsRead)
// What the link does is the protocol of the station's PLC kind (plc_protocol.h), one object per
// kind made by MakePlcProtocol (plc_protocol_factory.cpp) and kept for the panel's life:
//   easycom_protocol.cpp         kind 1, the vendor library or the built-in machine
//   hostlink_protocol.cpp        kind 4, Omron Host Link over the serial port
//   fins_protocol.cpp            kind 6, Omron FINS over UDP
// Any other kind has no link: every operation does nothing.

#include "link/plc_protocol.h"
#include "link/serial_link.h"
#include "link/udp_link.h"

#include <QDomElement>
#include <QElapsedTimer>
#include <QFrame>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLabel;

namespace widgets {
class PictureBox;
}

namespace plc {

class FinsProtocol;
class HostLinkProtocol;

class TEasyConnection : public QFrame {
    Q_OBJECT
public:
    // Create: 125 x 125, white, hand cursor, flat, Tag 100, not connected, no link objects.
    explicit TEasyConnection(QWidget* owner);
    // Destroy: frees the link objects (closing them); no vendor-library call.
    ~TEasyConnection() override;

    // --- Set-up -------------------------------------------------------------------------------
    // Port index from 0 (PortNumber = index + 1) and the vendor library's speed code. Throws
    // (std::exception) on an index that has no port number.
    void SetSerial(int32_t portIndex, int32_t speedCode);
    // Builds the children and loads the picture. Throws (std::exception) on a bad attribute or
    // an unknown or unreadable picture file; what was built so far stays.
    void Setup(const QString& name);
    // The name Setup gave the station (its caption strip shows it).
    const QString& StationName() const { return stationName_; }

    // --- Appearance ---------------------------------------------------------------------------
    void DrawState();
    void ShowActivity(bool reading, bool writing);
    void SetIcon(int index, widgets::PictureBox* picture, int tag, const QString& hint);
    void ImageClick(QObject* sender);

    // --- Link lifecycle -----------------------------------------------------------------------
    void Connect();
    void Disconnect();

    // --- Machine operations (lengths in whole centimetres) ------------------------------------
    void RefreshState();
    int32_t GetCounter();
    int32_t GetPreselection();
    void SetPreselection(int32_t value);
    void ResetCounter();

    // --- Host Link (kind 4) -------------------------------------------------------------------
    static QByteArray HostLinkFcs(const QByteArray& text, int length);
    void SerialSend(const QByteArray& text);
    bool HostLinkWrite(const QString& header, const QString& address, const QString& data);
    bool HostLinkRead(int words, const QString& header, const QString& address, QString& data);

    // --- FINS over UDP (kind 6) ---------------------------------------------------------------
    bool FinsRead(bool dmArea, const QString& address, QString& value);

    // --- Station settings (from the station file) ---------------------------------------------
    QDomElement StationNode;
    QString StationId;
    QString MachineType;
    QString NetAddress;
    int32_t PlcKind = 0;
    int32_t PortNumber = 0;
    int32_t BaudRate = 0;

    // --- State --------------------------------------------------------------------------------
    int32_t ConnectCode = 0;
    int32_t FailCount = 0;
    // False when the last GetCounter or GetPreselection asked the PLC and got no good answer: its
    // 0 is then no length (the poll must not take it for one).
    bool LastReadAnswered = true;
    bool Connected = false;
    bool GuardClosed = false;
    bool Running = false;
    std::array<bool, 12> Cio0Bits{};
    std::array<bool, 6> Cio1Bits{};
    int Tag = 100;

    // --- Children (created by Setup) ----------------------------------------------------------
    widgets::PictureBox* MachineImage = nullptr;
    widgets::PictureBox* LinkIcon = nullptr;
    widgets::PictureBox* WriteIcon = nullptr;
    widgets::PictureBox* ReadIcon = nullptr;
    widgets::PictureBox* ErrorIcon = nullptr;
    widgets::PictureBox* GuardIcon = nullptr;
    widgets::PictureBox* RunIcon = nullptr;
    widgets::PictureBox* CounterIcon = nullptr;
    QLabel* CaptionBar = nullptr;

    // --- Link objects, made by the first Connect of their kind and kept until destruction -----
    std::unique_ptr<SerialLink> SerialPort;
    std::unique_ptr<UdpLink> UdpClient;

    // --- Events -------------------------------------------------------------------------------
    std::function<void(QObject* sender)> OnClick;  // the station click (set by the console)
    std::function<void(QObject* sender)> OnPaint;  // called after the panel has painted

    // --- Seams: how link objects are made (tests may point them elsewhere) --------------------
    static void SetSerialLinkFactory(SerialLinkFactory factory);  // empty = Qt SerialPort
    static void SetUdpLinkFactory(UdpLinkFactory factory);        // empty = QUdpSocket

    // True while the station is connected to the built-in simulated machine (kind 1, chosen in
    // the settings store): the caption strip then says "SIMULACIÓN".
    bool OnSimulatedMachine() const { return simulated_; }

    // --- Link health --------------------------------------------------------------------------
    // Exchanges of the machine operations that got no good answer, one after the other. From
    // kLostAfterMissed on the link counts as lost: the caption strip turns red and says
    // "SIN COMUNICACIÓN" until the next good exchange, a successful Connect or a Disconnect.
    // A poll of a silent PLC makes two exchanges on every link kind (the state read, then the
    // counter read, which ends the poll; FINS reads its two CIO words), so four is two polls in
    // a row without a single good answer, about 3 s: a real outage. A glitch of up to three
    // spoiled or late replies in a row never reaches it, so the end of a measure the console
    // saw before the glitch is still booked.
    // (With three, a burst of three that began at one poll's counter read ended the next poll
    // as a lost link, and the pending end of measure was dropped: a piece cut and never booked.)
    static constexpr int kLostAfterMissed = 4;
    int32_t MissedExchanges = 0;
    bool LinkLost() const { return MissedExchanges >= kLostAfterMissed; }
    // While the link is lost: opens it again as Connect does (a pulled USB adapter that is back,
    // a PLC that answers again), at most once every kRetryIntervalMs. The link stays lost until a
    // Connect succeeds. Returns whether it tried.
    static constexpr int kRetryIntervalMs = 3000;
    bool RetryLostLink();
    // A preselection or a counter reset request that the PLC did not take is kept until one of
    // the same kind is taken (or the operator disconnects): RepeatFailedWrites makes them again,
    // the reset first, as a piece is set up. The poll calls it when a lost link is back, so that
    // the machine is not left measuring against a preselection the console no longer runs.
    bool HasFailedWrites() const { return failedReset_ || failedPreselection_.has_value(); }
    void RepeatFailedWrites();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static std::unique_ptr<SerialLink> MakeSerialLink();
    static std::unique_ptr<UdpLink> MakeUdpLink();
    void ShowSimulationBanner(bool on);
    void ShowCaption();
    // Counts one exchange of a machine operation towards the lost link, or clears the count.
    void NoteExchange(bool answered);
    // Keeps a write the PLC did not take for RepeatFailedWrites, forgets one it took, and tells
    // the operator of a failed one.
    void NoteWrite(std::optional<int32_t>& failed, int32_t value, const PlcWrite& write);
    void NoteReset(const PlcWrite& write);
    void ShowFailedWrite(const PlcWrite& write);
    int32_t ReadLength(PlcLength which);

    // --- The link: one protocol per PLC kind, made on first use and kept ----------------------
    PlcProtocol& Protocol() { return ProtocolOfKind(PlcKind); }
    PlcProtocol& ProtocolOfKind(int32_t kind);
    HostLinkProtocol& HostLink();
    FinsProtocol& Fins();
    PlcStationLink station_;
    std::map<int32_t, std::unique_ptr<PlcProtocol>> protocols_;

    QString stationName_;
    bool simulated_ = false;
    QElapsedTimer sinceLostOrRetry_;
    bool failedReset_ = false;
    std::optional<int32_t> failedPreselection_;
};

}  // namespace plc
