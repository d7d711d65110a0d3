// Runs RUN.BAT of a case folder in DOSBox-X (the WebAssembly build of the npm package
// `emulators`) with no display, and writes every file that the batch made back into the folder.
//
//   node dosboxx.js FOLDER SECONDS
//
// FOLDER holds dosbox.conf, the DOS files (8.3 names in upper case) and, when a step types keys
// or uses the mouse, keys.json: {"STEP": {"after": TEXT, "keys": [[milliseconds, key code], ...],
// "mouse": [[milliseconds, dx, dy], ...], "clicks": [[milliseconds, button], ...]}} (button 0 the
// left one, pressed and let go 100 ms later): the milliseconds count from the moment TEXT appears
// on the console during that step, or from the step's start when there is no TEXT. DOS output redirected to a file shows on the console too. The batch echoes
// "e2e-step N" to the console before step N and "e2e-batch-end" after the last one; the console
// stream is the only way to see how far a run has got.
//
// Exit status: 0 the batch ran to its end; 3 the emulator crashed (an exception in the host);
// 4 the emulator stopped before the batch ended; 5 the batch was still running after SECONDS.
// The files are written back in every case where the emulator still answers.
// Only the JSPI build is used: the Asyncify build fails at random in program exits.
"use strict";
const fs = require("fs");
const path = require("path");

const CRASH = 3, ENDED = 4, TIMED_OUT = 5;
const STEP = /e2e-step (\d+)\r?\n/;
const END = "e2e-batch-end";
const DOS_NAME = /^[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?$/;
const KEY_HOLD_MS = 100;

const [folder, seconds] = process.argv.slice(2);
if (!folder || !(Number(seconds) > 0)) {
    process.stderr.write("usage: node dosboxx.js FOLDER SECONDS\n");
    process.exit(2);
}
const log = fs.openSync(path.join(folder, "dosboxx.log"), "w");
let finished = false;

function finish(status, why) {
    if (finished) return;
    finished = true;
    if (why) {
        fs.writeSync(log, `\n[runner] ${why}\n`);
        process.stderr.write(why + "\n");
    }
    fs.closeSync(log);
    process.exit(status);
}

// An exception that reaches the event loop comes from the emulator itself, never from the DOS
// program inside it; the runner tells it apart from a case that fails.
for (const event of ["uncaughtException", "unhandledRejection"]) {
    process.on(event, (e) => finish(CRASH, `DOSBox-X crashed: ${e && e.stack ? e.stack : e}`));
}

const dist = path.join(__dirname, "node_modules", "emulators", "dist");
require(path.join(dist, "emulators.js"));
const emulators = global.emulators;
emulators.pathPrefix = dist + "/";

function dosFiles() {
    const files = [];
    for (const name of fs.readdirSync(folder).sort()) {
        if (!DOS_NAME.test(name)) continue;
        // The emulator takes a Node Buffer as 8 KB of junk: it needs a Uint8Array of its own.
        files.push({ path: name, contents: new Uint8Array(fs.readFileSync(path.join(folder, name))) });
    }
    return files;
}

function readKeys() {
    const file = path.join(folder, "keys.json");
    return fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, "utf8")) : {};
}

async function writeBack(ci, given) {
    const tree = await ci.fsTree();
    for (const node of tree.nodes || []) {
        if (node.nodes !== null || given.has(node.name)) continue;
        fs.writeFileSync(path.join(folder, node.name), Buffer.from(await ci.fsReadFile(node.name)));
    }
}

async function main() {
    const files = dosFiles();
    const given = new Set(files.map((f) => f.path));
    const keys = readKeys();
    const conf = fs.readFileSync(path.join(folder, "dosbox.conf"), "utf8");
    const ci = await emulators.dosboxXJspiDirect([...files, { dosboxConf: conf, jsdosConf: { version: "8" } }]);

    let seen = "";
    let scanned = 0;
    let step = 0;
    let waiting = null;
    let settle;
    const ended = new Promise((resolve) => { settle = resolve; });
    const press = (plan) => {
        for (const [after, code] of plan.keys || []) {
            setTimeout(() => ci.sendKeyEvent(code, true), after);
            setTimeout(() => ci.sendKeyEvent(code, false), after + KEY_HOLD_MS);
        }
        for (const [after, dx, dy] of plan.mouse || []) {
            setTimeout(() => ci.sendMouseRelativeMotion(dx, dy), after);
        }
        for (const [after, button] of plan.clicks || []) {
            setTimeout(() => ci.sendMouseButton(button, true), after);
            setTimeout(() => ci.sendMouseButton(button, false), after + KEY_HOLD_MS);
        }
    };
    ci.events().onStdout((text) => {
        fs.writeSync(log, text);
        seen += text;
        const mark = new RegExp(STEP.source, "g");
        mark.lastIndex = scanned;
        let m;
        while ((m = mark.exec(seen)) !== null) {
            scanned = mark.lastIndex;
            step = Number(m[1]);
            const plan = keys[m[1]];
            waiting = null;
            if (plan && plan.after) waiting = { text: plan.after, from: scanned, plan };
            else if (plan) press(plan);
        }
        // A step that waits for a text types only once the program has written it, so that the
        // keys come when it is ready for them, however slowly the emulator runs.
        if (waiting && seen.indexOf(waiting.text, waiting.from) >= 0) {
            press(waiting.plan);
            waiting = null;
        }
        if (seen.indexOf(END, scanned) >= 0) settle("end");
    });
    ci.events().onExit(() => settle("exit"));
    const timer = setTimeout(() => settle("timeout"), Number(seconds) * 1000);

    const how = await ended;
    clearTimeout(timer);
    try {
        await writeBack(ci, given);
    } catch (e) {
        // After a stop or a time-out the files may be gone with the emulator; that is said below.
        if (how === "end") finish(CRASH, `DOSBox-X crashed while the files were read back: ${e}`);
    }
    if (how === "end") finish(0);
    if (how === "exit") finish(ENDED, `DOSBox-X stopped during step ${step}, before the batch ended`);
    finish(TIMED_OUT, `the batch was still in step ${step} after ${seconds} s`);
}

main().catch((e) => finish(CRASH, `DOSBox-X crashed: ${e && e.stack ? e.stack : e}`));
