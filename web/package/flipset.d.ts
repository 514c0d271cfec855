// flipset: split GIF animations and assemble them again, byte for byte as the
// flipset command line does, without decoding a picture.

/** A run's report, as the command line prints it and ends with it. */
export interface Report {
    /** The exit status the command line would end with: 0, 1 or 2. */
    status: 0 | 1 | 2;
    /** The report's code; 0 after "no errors". */
    code: number;
    /** The control-file line the report names. */
    line: number;
    /** The report exactly as the command line prints it, newlines included. */
    text: string;
}

export interface SplitResult extends Report {
    /** The text of "_000_.ctr", or null when the split wrote none. */
    control: string | null;
    /** Every file the split leaves, by name ("_000_.gif", "_001_.gif", ..., "_000_.ctr"). */
    files: Map<string, Uint8Array>;
}

export interface AssembleResult extends Report {
    /** The animation, or null when the run failed. */
    gif: Uint8Array | null;
}

/** Splits a GIF into a header GIF, one GIF per image and a control file. */
export function split(gif: Uint8Array): Promise<SplitResult>;

/** Assembles the animation a control file describes from the GIFs it names. */
export function assemble(
    control: string | Uint8Array,
    files: Map<string, Uint8Array> | Record<string, Uint8Array>,
): Promise<AssembleResult>;

/** The version of the flipset core. */
export function version(): Promise<string>;
