// A worker that runs flipset off the page's main thread. Start it, and use it
// through `connect`:
//   const worker = new Worker(new URL('flipset/worker.mjs', import.meta.url), { type: 'module' });
//   const flipset = connect(worker);
//   const parts = await flipset.split(bytes);
import { serve } from './flipset.mjs';

serve(self);
