// A desktop portal with global shortcuts on the test's session bus: the portal_shortcuts tool owns
// org.freedesktop.portal.Desktop, records every shortcut bound in it and presses one when asked, as a
// Wayland desktop does when the user presses the keys bound to it.
import { read_text, start_bus_stand_in } from './bus_stand_in.mjs';
import { wait_for } from './harness.mjs';

// Starts the portal and returns { binds(), sessions(), press(id), stop(), log_path }: binds() lists every
// shortcut bound so far as { session, id, trigger, description }, sessions() the sessions made.
export async function start_shortcuts_portal(t, label = 'portal-shortcuts') {
    const { child, log_path, stop } = await start_bus_stand_in(t, {
        variable: 'KESTMOR_PORTAL_SHORTCUTS',
        input: 'pipe',
        label,
        what: 'portal_shortcuts',
    });
    const lines = () => read_text(log_path).split('\n');
    return {
        log_path,
        stop,
        sessions: () =>
            lines()
                .filter((line) => line.startsWith('session '))
                .map((line) => line.slice('session '.length)),
        binds: () =>
            lines()
                .filter((line) => line.startsWith('bind '))
                .map((line) => {
                    const [session, id, trigger, description] = line.slice('bind '.length).split('\t');
                    return { session, id, trigger, description };
                }),
        // Activated, then Deactivated, for the shortcut `id` in the newest session that bound it.
        press: async (id) => {
            const before = lines().filter((line) => line === `pressed ${id}`).length;
            child.stdin.write(`press ${id}\n`);
            await wait_for(`the stand-in portal to press ${id}`, () => {
                return lines().filter((line) => line === `pressed ${id}`).length > before;
            });
        },
    };
}
