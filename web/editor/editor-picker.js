// The transparency picker: a frame's own colour table as swatches, one of
// which becomes its transparent colour; "clear it after showing" is offered
// where transparent frames would pile up.
'use strict';
(() => {
    function createPicker(E) {
        const $ = (id) => document.getElementById(id);
        const M = self.EditorModel;

        let picking = -1;
        let pickerReturn = null;

        function openPicker(index, opener) {
            picking = index;
            pickerReturn = opener;
            const frame = E.state.animation.frames[index];
            const table = M.colourTable(E.state.files.get(frame.filename));
            $('picker-heading').textContent = `Transparent colour of frame ${index + 1}`;
            $('swatches').replaceChildren(...table.map((colour, i) => {
                const hex = `#${colour.map((c) => c.toString(16).padStart(2, '0')).join('')}`;
                const b = document.createElement('button');
                b.type = 'button';
                b.className = 'swatch';
                b.style.background = hex;
                b.dataset.index = String(i);
                b.setAttribute('aria-label', `Colour ${i}, ${hex}`);
                b.setAttribute('aria-pressed', String(frame.transpar === i));
                return b;
            }));
            $('picker-offer').hidden = true;
            $('picker').showModal();
        }

        async function pick(value) {
            const index = picking;
            await E.setFrame(index, { transpar: value });
            const frame = E.state.animation.frames[index];
            // Frames that let what is under them show through pile up unless the
            // one before is cleared: offer that where it is not.
            $('picker-offer').hidden = !(value >= 0 && (frame.disposal & 7) < 2);
            for (const b of $('swatches').children)
                b.setAttribute('aria-pressed', String(Number(b.dataset.index) === value));
        }

        $('swatches').addEventListener('click', (event) => {
            if (event.target.dataset.index !== undefined)
                pick(Number(event.target.dataset.index));
        });
        $('picker-none').addEventListener('click', () => pick(-2));
        $('picker-gif').addEventListener('click', () => pick(-1));
        $('picker-dispose').addEventListener('click', async () => {
            await E.setFrame(picking, { disposal: 2 });
            $('picker-offer').hidden = true;
        });
        $('picker-close').addEventListener('click', () => $('picker').close());
        $('picker').addEventListener('close', () => pickerReturn?.isConnected && pickerReturn.focus());

        return { open: openPicker };
    }
    self.createPicker = createPicker;
})();
