#pragma once
// A stretch of network between a console and its broker, on a loopback port of its own, that a
// test (or a bench) can cut: while cut, what is sent on a connection vanishes and no new
// connection is taken, as when a cable or a switch fails; healed, the dead connections are dropped
// and new ones go through. It can also stand for a broker that speaks only MQTT 3.1.1: a CONNECT
// for MQTT 5 is answered "unacceptable protocol version" and closed, as such a broker does.

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <utility>
#include <vector>

class CuttableLink : public QObject {
public:
    explicit CuttableLink(int brokerPort);
    // The sockets, children of this object, close as it goes: nothing of it may answer them.
    ~CuttableLink() override;
    int Port() const { return port_; }
    void Cut();
    void Heal();
    // From now on, a client that asks for MQTT 5 is refused.
    void RefuseMqtt5() { refuseMqtt5_ = true; }
    // MQTT 5 connections refused so far.
    int Mqtt5Refused() const { return mqtt5Refused_; }

private:
    void Listen(int port);
    void Accept();
    // False when the client's first bytes ask for MQTT 5 and were answered with a refusal.
    bool Admit(QTcpSocket* near, const QByteArray& first);

    int brokerPort_;
    int port_ = 0;
    bool cut_ = false;
    bool refuseMqtt5_ = false;
    int mqtt5Refused_ = 0;
    QTcpServer server_;
    std::vector<std::pair<QTcpSocket*, QTcpSocket*>> pairs_;
};
