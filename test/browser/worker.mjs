// A module Worker for the static-served page: a batch of serialised sets verified off the page's
// thread. The handler is set before the package has loaded (its import awaits the WebAssembly
// module), so that no message is dispatched while there is none; workers do not see the page's
// import map, so the package is imported by its path.
const loading = import('/node_modules/korvane-sig/browser.mjs');

self.addEventListener('message', async ({ data }) => {
  const bls = await loading;
  const sets = data.map((s) => ({
    msg: s.msg,
    pk: bls.PublicKey.fromBytes(s.pk),
    sig: bls.Signature.fromBytes(s.sig),
  }));
  postMessage(bls.verifyMultipleAggregateSignatures(sets));
});
