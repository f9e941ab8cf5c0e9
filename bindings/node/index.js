// SPDX-License-Identifier: MIT
// zolt: the Vorlund cash device interface board from Node.js, over koffi.
// Every call returns a Promise and runs off the event loop; its ...Sync form
// (scanSync, openSync, board.getDataSync) blocks instead. The board's status
// bytes are results; a failure rejects (or throws) a ZoltError.
'use strict';

const { load } = require('./lib/native');
const { Result, ZoltError } = require('./lib/result');
const { buildRecord } = require('./lib/arguments');
const { Board, open, openSync, scan, scanSync } = require('./lib/board');

module.exports = {
    Result, ZoltError, Board, buildRecord, scan, scanSync, open, openSync,
    loadLibrary: (file) => load(file).path,
};
