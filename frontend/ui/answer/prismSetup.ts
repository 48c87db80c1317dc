// Prism highlights every code element of the page by itself once loaded, unless told to
// stay manual before it runs. Its modules read this global first, so this module is
// imported ahead of them.
const scope = globalThis as { Prism?: { manual?: boolean; disableWorkerMessageHandler?: boolean } };
scope.Prism = { ...scope.Prism, manual: true, disableWorkerMessageHandler: true };
export {};
