// The keyboard controller of the simulated PC: what port 64h says, how a read of port 60h takes
// the waiting byte (and its interrupt request), and how queued bytes enter the buffer.
#include "pcsim/kbc.h"

#include "pcsim/machine.h"

#include <algorithm>

namespace pcsim {

namespace {

// A byte takes about a millisecond to come in over the keyboard's or the mouse's serial line.
constexpr uint64_t TransferTime = InstructionsPerSecond / 1000;

}  // namespace

uint8_t Kbc::Status() const
{
    if (m.profile.keyboard == KeyboardController::Xt)
        return 0xFF;
    // System flag, command last written, keyboard not inhibited.
    return uint8_t(0x1C | (full ? 0x01 : 0) | (full && aux ? 0x20 : 0));
}

// A byte whose IRQ is taken at this moment (Key(), KeyOnWait, Raise): a byte of the queue that
// waited in the buffer goes back in front of the queue, its request withdrawn.
void Kbc::Load(uint8_t value, bool isAux)
{
    if (full) {
        for (auto it = m.pendingIrqs.begin(); it != m.pendingIrqs.end(); ++it)
            if (it->controller) {
                m.pendingIrqs.erase(it);
                queue.push_front(QueuedByte{out, aux});
                break;
            }
    }
    out = value;
    aux = isAux;
    full = true;
}

// Port 60h keeps the last byte; a read while it waits takes it out of the buffer. When its
// interrupt had not reached the CPU, the request goes with it: the handler never sees the byte.
uint8_t Kbc::ReadData()
{
    if (!full)
        return out;
    full = false;
    readyAt = m.Clock() + TransferTime;
    bool stolen = false;
    for (auto it = m.pendingIrqs.begin(); it != m.pendingIrqs.end(); ++it)
        if (it->controller) {
            m.pendingIrqs.erase(it);
            stolen = true;
            break;
        }
    if (m.profile.keyboard != KeyboardController::Xt && reads.size() < 1000000)
        reads.push_back(ControllerRead{out, aux ? Device::Aux : Device::Keyboard,
                                          FarPtr{m.Get(UC_X86_REG_CS), m.CurrentIp()}, stolen});
    return out;
}

bool Kbc::PolledCommand(std::initializer_list<uint8_t> bytes)
{
    if (full || m.profile.keyboard == KeyboardController::Xt)
        return false;
    FarPtr by{m.Get(UC_X86_REG_CS), m.CurrentIp()};
    for (uint8_t b : bytes) {
        commands.push_back(b);
        m.Trace(true, 0x60, b);
        out = 0xFA;
        aux = false;
        m.Trace(false, 0x60, out);
        if (reads.size() < 1000000)
            reads.push_back(ControllerRead{out, Device::Keyboard, by, false});
    }
    readyAt = std::max(readyAt, m.Clock() + TransferTime);
    return true;
}

bool Kbc::EnterNext()
{
    if (full || queue.empty() || m.Clock() < readyAt)
        return false;
    QueuedByte b = queue.front();
    queue.pop_front();
    out = b.value;
    aux = b.aux;
    full = true;
    PendingIrq irq;
    irq.line = b.aux ? 12 : 1;
    irq.scan = b.value;
    irq.controller = true;
    m.pendingIrqs.push_back(irq);
    return true;
}

}  // namespace pcsim
