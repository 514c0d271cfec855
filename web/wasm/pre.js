// Run before the module starts (--pre-js). The module's WebAssembly is inside
// its script, as a data: URL. Left to itself the module would first fetch that
// URL, which a page's Content-Security-Policy refuses unless connect-src
// allows data: (and reports it, the whole 140 kB URL with it), and only then
// decode it. Compiling the decoded bytes at once needs nothing of the policy
// but 'wasm-unsafe-eval'.
Module['instantiateWasm'] = function (imports, receiveInstance) {
    WebAssembly.instantiate(tryParseAsDataURI(wasmBinaryFile), imports).then(function (output) {
        receiveInstance(output['instance'], output['module']);
    }, function (error) {
        abort(error);
    });
    return {};
};
