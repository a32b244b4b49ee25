#pragma once

// The operation pipeline of a device: the login result and upgrade events, the step that runs
// after the login, the outcome's status, logout and page notification, and the device's
// lifetime while an operation holds it.
//
// One operation owns a device's result events from its login until its outcome. The owner is
// kept in the device as a phase word (DevicePipeline::PhaseWord: the phase and an operation
// count), so an event that arrives after the outcome, or while a queued handler owns the device,
// changes nothing, and each outcome is reported once. A road's connection codes carry the count of
// the operation that started the road, so a code still queued from an earlier operation's road is
// not taken for the answer to the login that runs now; upgrade and upload codes carry the count of
// the operation whose upgrade reported them.
//
// Once the login answer is taken the operation leaves the login phase: neither the login deadline
// nor a later connection or alarm code ends it; its step ends it, once. After the login answer an
// operation is bounded by the time limits of its own requests (and an upgrade by its deadline).
//
// The device hold the operation took when it was queued (DeviceHolds) is noted with its number
// when it begins and given back, by that serial, only by the operation's own end: its step, its
// deadline, its queued handler, its upgrade's end, or the end of the upload an ended upgrade left
// running.
//
// A step that calls the SDKs on the login's road (the direct and inline steps, a queued handler,
// the end of an upgrade) holds the road while it runs, and only while its operation is the
// device's current one: a step of an earlier operation ends without calling the SDK. A new
// operation's login waits until no step holds the road, then closes what earlier operations left
// open, before it starts its own; a logout closes only its own operation's handles.
//
// Lifetime marks (DeviceInfo::BeginWork/EndWork), each released by its holder:
// - the queued task entry, from QueueDeviceTask until the task returns;
// - the road, from the login start until the outcome (for an upgrade: its final code);
// - a queued handler, from its queueing until it returns;
// - a running upload thread, from its start until the thread has ended.

#include "base/pool/WorkTask.h"

#include <QtGlobal>

#include <cstdint>

class QThread;
class httpRequest;

class DeviceInfo;

class DevicePipeline
{
public:
    enum Phase : int {
        PhaseIdle = 0,     // no login result expected; result events are stale
        PhaseLogin = 1,    // waiting for the login result
        PhaseUpgrade = 2,  // logged in, the firmware upgrade reports through upgrade codes
        PhaseStep = 3,     // the login answered; the step after it runs until it ends
    };

    // Who owns a device's result events: the phase and the number of the operation in it. The
    // device keeps both packed in one atomic word, so that they change together in one
    // exchange and an event of an earlier operation never matches a later one.
    struct PhaseWord
    {
        static constexpr int kPhaseBits = 2;
        static constexpr uint32_t kPhaseMask = (1u << kPhaseBits) - 1u;
        // Operation numbers run from 1 (BeginOperation) to this and then start again at 0.
        static constexpr uint32_t kLargestOperation = UINT32_MAX >> kPhaseBits;

        Phase phase = PhaseIdle;
        uint32_t operation = 0;

        // The phase in the low bits, the operation number above them; a number beyond
        // kLargestOperation keeps only its low bits.
        constexpr uint32_t Pack() const
        {
            return ((operation & kLargestOperation) << kPhaseBits) | (uint32_t(phase) & kPhaseMask);
        }
        static constexpr PhaseWord Unpack(uint32_t word)
        {
            return PhaseWord{Phase(word & kPhaseMask), word >> kPhaseBits};
        }
        // The login phase of the operation after this one.
        constexpr PhaseWord NextOperation() const
        {
            return PhaseWord{PhaseLogin, (operation + 1u) & kLargestOperation};
        }
        // The same operation in another phase.
        constexpr PhaseWord InPhase(Phase next) const { return PhaseWord{next, operation}; }
        constexpr bool operator==(const PhaseWord& other) const
        {
            return phase == other.phase && operation == other.operation;
        }
        constexpr bool operator!=(const PhaseWord& other) const { return !(*this == other); }
    };

    // Bound for stopping an upload thread that has reported its end; tests shorten it.
    static constexpr unsigned long kUploadStopWaitMs = 5000;
    static void SetUploadStopWait(unsigned long milliseconds);
    // For tests: called between an upload thread's stop time-out and the connection to its end,
    // the window in which the thread may end unseen. Null (the default) calls nothing.
    using UploadStopWindowHook = void (*)(QThread* thread);
    static void SetUploadStopWindowHook(UploadStopWindowHook hook);
    // For tests: called in place of the start of an upgrade's upload thread; a hook that does not
    // start the thread stands for a start that could not make it. Null (the default) starts it.
    using UploadStartHook = void (*)(QThread* thread);
    static void SetUploadStartHook(UploadStartHook hook);

    // How long a road may leave a login unanswered, and an upgrade its final code (room for a
    // real flash write), before the operation ends failed and gives its device back; tests
    // shorten them.
    static constexpr unsigned long kLoginAnswerMs = 120000;
    static constexpr unsigned long kUpgradeAnswerMs = 30 * 60 * 1000;
    static void SetAnswerDeadlines(unsigned long loginMs, unsigned long upgradeMs);
    // The login answer's deadline in force; the login bar's session waits no longer either.
    static unsigned long LoginAnswerDeadline();

    // ---- Task side (pool thread) ----

    // Bound for a login's wait until a step of an earlier operation has let go of the device's
    // road (a handler makes a few SDK or HTTP calls of their own time limits); tests shorten it.
    static constexpr unsigned long kRoadWaitMs = 60000;
    static void SetRoadWait(unsigned long milliseconds);
    // For tests: called by a login on its worker as it starts to wait for a step of an earlier
    // operation. Null (the default) calls nothing.
    using RoadWaitSeam = void (*)(DeviceInfo* device);
    static void SetRoadWaitSeam(RoadWaitSeam seam);

    // Starts an operation: takes the road's mark, opens the login phase and notes `hold`, the
    // serial of the device hold its queueing took (0: none). False when the device is being
    // deleted (nothing may start then).
    static bool BeginOperation(DeviceInfo* device, uint64_t hold);
    // Logs in by the device's road (or makes the first-login check), once no step of an earlier
    // operation holds the road and after logging out what earlier operations left open. A start
    // that started nothing (no road handle, an address that is not a dotted IPv4, a failed
    // check, a road still held when the wait ran out) ends the operation as a refused login on
    // the device's thread: status, logout, pages told.
    static void StartLogin(DeviceInfo* device, bool firstLoginCheck);

    // Runs the handler queued for operation code `code` on its worker, holding the road, when
    // it belongs to the device's current operation; a handler of an earlier one ends unrun.
    static void RunQueuedStep(DeviceInfo* device, int code);

    // A queued task refused as it starts: its pages are told it has finished.
    static void TellRefused(DeviceInfo* device) { NotifyPages(device, true); }

    // A task the pool dropped without running it: a queued handler logs out what its login
    // opened; every task lets go of its mark.
    static void DropTask(WorkTaskFunction function, DeviceInfo* device);

    // ---- Device side (the device's thread) ----

    // A login or connection code posted by the road of operation `operation`; codes of an
    // operation other than the one logging in are dropped.
    static void OnConnectEvent(DeviceInfo* device, int code, unsigned operation);
    // An upgrade code reported by the upgrade of operation `operation`; codes of any other
    // operation change nothing.
    static void OnUpgradeEvent(DeviceInfo* device, int code, int value, unsigned operation);
    // The upload `upload` (null: the one running) of operation `operation` has reported its
    // end: posts the upgrade's final code and lets go of that thread alone.
    static void OnUploadFinished(DeviceInfo* device, QThread* upload, unsigned operation, bool ok);

    // Starts the upload thread `upload` (a child of the device) of the upgrade of `operation`:
    // it takes its own mark, so that the device outlives it whatever else happens to the device,
    // and its end reports to OnUploadFinished with `upload` and `operation`. False, with
    // `upload` deleted and nothing of it left in the device, when the device is being deleted or
    // the thread could not be made: nothing will report, and the upgrade must end failed.
    static bool StartUpload(DeviceInfo* device, httpRequest* upload, unsigned operation);

    // ---- Helpers shared with the tasks ----

    static int CurrentPhase(const DeviceInfo* device);

private:
    friend struct DevicePipelineTestAccess;

    static PhaseWord LoadOwner(const DeviceInfo* device);
    static void RunStepAfterLogin(DeviceInfo* device, PhaseWord owner);
    static void OnStartFailed(DeviceInfo* device, PhaseWord owner, bool firstLoginCheck);
    // On the device's thread: ends `owner` as failed when it still waits after `milliseconds`.
    static void ArmDeadline(DeviceInfo* device, PhaseWord owner, unsigned long milliseconds);
    static void OnDeadline(DeviceInfo* device, PhaseWord owner);
    // Gives the device back when the hold with `serial` still waits for its save-password report.
    static void OnSavePasswordDeadline(DeviceInfo* device, uint64_t serial);
    // The serial of the hold noted for `operation`; 0 once another operation has begun.
    static uint64_t HoldOf(DeviceInfo* device, unsigned operation);
    // A late connection code of `operation`: the save-password operation of its first
    // initialisation reporting, which gives the device back.
    static void OnLateConnectCode(DeviceInfo* device, int code, unsigned operation);
    static void QueueHandler(DeviceInfo* device, PhaseWord owner, int operation, bool priority);

    // ---- The road and the steps that hold it (PipelineRoadSteps.cpp) ----

    // A step holds the road of `operation`: true (and counted) while that is still the device's
    // current operation, false (nothing held) once a newer one has begun.
    static bool BeginRoadStep(DeviceInfo* device, unsigned operation);
    static void EndRoadStep(DeviceInfo* device);
    // Notes the handler queued for `operation` (one per operation) with its hold.
    static void NoteQueuedStep(DeviceInfo* device, unsigned operation, int code, uint64_t hold);
    // Takes the noted handler when it has operation code `code` and still waits: true, with its
    // operation and hold. Two handlers of one code may wait at once (an earlier operation's and the
    // current one's): the first worker to come takes the note, the other finds none; both would
    // run the same handler on the same device, so either may run it.
    static bool TakeQueuedStep(DeviceInfo* device, int code, unsigned& operation, uint64_t& hold);
    // Hands the road to the login of `operation`: waits, within the bound, until no step of an
    // earlier operation holds it; closes what earlier operations left open (the close waits for
    // their callbacks, so none of them is taken for this login's answer); then numbers the
    // road's codes with `operation`. False when the wait ran out: nothing closed or numbered.
    static bool HandOverRoad(DeviceInfo* device, unsigned operation);
    // Moves the owner's operation to the next phase (idle: its end); true when this call did it
    // (and so owns what follows), false when the device has another owner by now or the
    // operation has ended already.
    static bool LeavePhase(DeviceInfo* device, PhaseWord owner, Phase next = PhaseIdle);
    static void EndOutcome(DeviceInfo* device, PhaseWord owner);
    // The end of an operation after its login, with its status set: logout, the device given
    // back, the pages told it has finished, the outcome ended. Once: an owner that has left its
    // phase already ends nothing.
    static void EndAfterLogin(DeviceInfo* device, PhaseWord owner);
    // The end of an upgrade: its road closed, its hold given back (or left to its own running
    // upload, which is asked to stop), its status set and its page told.
    static void EndUpgrade(DeviceInfo* device, PhaseWord owner, int status);
    static void NotifyPages(DeviceInfo* device, bool finished);
    static void NotifyUpgradePage(DeviceInfo* device, bool finished);
    // Lets go of the upload thread that reported (null: none to wait for) and, once it has
    // ended, of the upload's mark and of `keptHold`, the hold its ended upgrade left to it.
    static void ReleaseUploadThread(DeviceInfo* device, QThread* upload, uint64_t keptHold);

    // Inline steps on the device's thread; each returns the status it ends with.
    static int SetDeviceParam(DeviceInfo* device);
    static int PtzDefault(DeviceInfo* device);
    static int EnableNtp(DeviceInfo* device);
    static int QueryOnvifNetwork(DeviceInfo* device);
    static int QueryVersion(DeviceInfo* device);
};
