#include "support/plcsim_handle.h"

#include <stdexcept>

PlcSimHandle::PlcSimHandle(const Options&) { throw std::runtime_error("plcsim handle: not ready yet"); }
PlcSimHandle::~PlcSimHandle() = default;
QString PlcSimHandle::PtyPath() const { return ptyPath_; }
QString PlcSimHandle::FinsHost() const { return finsHost_; }
quint16 PlcSimHandle::FinsPort() const { return finsPort_; }
QString PlcSimHandle::Command(const QString&) { throw std::runtime_error("plcsim handle: not ready yet"); }
int32_t PlcSimHandle::Get(const QString&) { throw std::runtime_error("plcsim handle: not ready yet"); }
QString PlcSimHandle::ReadLine(int) { return {}; }
QString uniqueLoopbackAddress() { return QStringLiteral("127.0.0.2"); }
