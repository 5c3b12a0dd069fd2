#pragma once
// The toolbar's More menu: its entries are computed from the state each time
// it opens, 48 high each; choosing one hands its id to the state.

#include <QMenu>

class ViewerPageState;

class ViewerMoreMenu : public QMenu
{
  Q_OBJECT
public:
  static constexpr int kItemHeight = 48;

  explicit ViewerMoreMenu(ViewerPageState &state, QWidget *parent = nullptr);

  /// Rebuilds the entries in the current language and state (done on opening).
  void rebuild();

private:
  ViewerPageState &m_state;
};
