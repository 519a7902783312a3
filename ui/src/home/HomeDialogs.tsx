import { Dialog, INITIAL_FOCUS } from '../components/Dialog';
import { service } from '../service';
import { MissingCoreDialog } from './MissingCoreDialog';
import type { HomeModel } from './homeModel';
import type { HomeState } from './homeState';

/** The home screen's dialogs; shown together, they stack in this order, the last on top. */
export function HomeDialogs({ model, state }: { model: HomeModel; state: HomeState }) {
  const stayLoggedIn = () => model.askLogOut(false);
  const missing = state.error.shown ? (state.error.missingCore ?? null) : null;
  return (
    <>
      {state.logOutAsked && (
        // Logging out erases the configuration: the focus starts on "No", so Enter (also one
        // meant for the key gesture) keeps everything, and Escape answers "No" too.
        <Dialog title="Are you sure you want to log out?" role="alertdialog" onCancel={stayLoggedIn}>
          <button type="button" onClick={() => void model.logOut()}>
            Yes
          </button>
          <button type="button" onClick={stayLoggedIn} {...INITIAL_FOCUS}>
            No
          </button>
        </Dialog>
      )}
      {state.notice.shown && (
        <Dialog title={state.notice.text} onCancel={() => model.closeNotice()}>
          {state.notice.reconnect && (
            <button type="button" onClick={() => void model.reconnectLost()} {...INITIAL_FOCUS}>
              Reconnect
            </button>
          )}
          <button type="button" onClick={() => model.closeNotice()}>
            Close
          </button>
        </Dialog>
      )}
      {state.updateAvailable && (
        <Dialog title="A new version is available!" titleClass="update-title" onCancel={() => model.dismissUpdate()}>
          <button type="button" onClick={() => model.dismissUpdate()}>
            Not now
          </button>
          {/* A link styled as a button: a link inside a real button would not be reachable. */}
          <a class="button" href={service.pages.download} target="_blank" rel="noopener">
            Update
          </a>
        </Dialog>
      )}
      {missing && (
        <MissingCoreDialog core={missing} onInstalled={() => void model.coreInstalled()} onClose={() => model.closeError()} />
      )}
      {state.error.shown && !missing && (
        <Dialog title={state.error.text} onCancel={() => model.closeError()}>
          <button type="button" onClick={() => model.closeError()}>
            Close
          </button>
        </Dialog>
      )}
    </>
  );
}
